#pragma once

// A log file that never grows past a size: when the next line would take the current file over
// the limit, it becomes "<name>.1", the older copies move one number up and the oldest is
// dropped. Safe to write from any thread.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace tesmir::desktop {

class RotatingLogFile {
 public:
  static constexpr std::uintmax_t kDefaultMaxBytes = 1024 * 1024;
  static constexpr int kDefaultKeptFiles = 3;  // the current file and two older ones

  RotatingLogFile(std::filesystem::path file, std::uintmax_t maxBytes = kDefaultMaxBytes,
                  int keptFiles = kDefaultKeptFiles);

  // Appends one line (a line break is added) and flushes it.
  void writeLine(std::string_view line);

  const std::filesystem::path& path() const { return _file; }

 private:
  void _openForAppend();
  void _rotate();

  const std::filesystem::path _file;
  const std::uintmax_t _maxBytes;
  const int _keptFiles;
  std::mutex _mutex;  // guards everything below
  std::ofstream _stream;
  std::uintmax_t _size = 0;
};

}  // namespace tesmir::desktop
