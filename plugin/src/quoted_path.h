// A path for the log: in double quotes, each backslash or double quote inside escaped.
#pragma once

#include <filesystem>
#include <string>

namespace corvane {

inline std::string QuotedPath(const std::filesystem::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace corvane
