// corvane-convert: turns a share link, a subscription or an Xray JSON document into the Xray
// configuration of every entry it holds, one JSON document per entry.
//
//   corvane-convert [--compact] [FILE]
//
// Reads FILE, or standard input when FILE is "-" or not given. --compact writes what the core
// is started with: validated, sanitised, without indentation. Input that is refused gives a
// message on standard error and exit status 1; the message never repeats the input, which may
// hold passwords.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"

namespace {

constexpr const char* kUsage = "usage: corvane-convert [--compact] [FILE]\n";

bool readAll(const std::string& path, std::string& text) {
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

int main(int argc, char** argv) {
  using corvane::url::Corvane;
  using corvane::url::CorvaneURL;
  bool compact = false;
  std::string path = "-";
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "--compact") {
      compact = true;
    } else if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (argument.size() > 1 && argument[0] == '-' && argument != "-") {
      std::cerr << "corvane-convert: unknown option " << argument << "\n" << kUsage;
      return 2;
    } else {
      path = argument;
      ++files;
    }
  }
  if (files > 1) {
    std::cerr << kUsage;
    return 2;
  }

  std::string text;
  if (!readAll(path, text)) {
    std::cerr << "corvane-convert: cannot read " << path << "\n";
    return 1;
  }
  try {
    std::vector<std::unique_ptr<CorvaneURL>> entries;
    if (Corvane::isShareLink(text)) {
      entries.push_back(Corvane::parseFromURL(text));
    } else {
      entries = Corvane::parseMany(text);
    }
    std::string output;
    for (const auto& entry : entries) {
      output += compact ? entry->getCompactConfiguration() : entry->getFullConfiguration();
      output += '\n';
    }
    std::fwrite(output.data(), 1, output.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const corvane::url::Error& error) {
    std::cerr << "corvane-convert: " << error.displayText() << "\n";
    return 1;
  }
}
