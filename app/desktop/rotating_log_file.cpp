#include "desktop/rotating_log_file.h"

#include <system_error>

namespace tesmir::desktop {

namespace fs = std::filesystem;

namespace {

fs::path numbered(const fs::path& file, int number) {
  fs::path copy = file;
  copy += "." + std::to_string(number);
  return copy;
}

}  // namespace

RotatingLogFile::RotatingLogFile(fs::path file, std::uintmax_t maxBytes, int keptFiles)
    : _file(std::move(file)), _maxBytes(maxBytes), _keptFiles(keptFiles < 1 ? 1 : keptFiles) {
  std::error_code ignored;
  fs::create_directories(_file.parent_path(), ignored);
  _openForAppend();
}

void RotatingLogFile::_openForAppend() {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(_file, error);
  _size = error ? 0 : size;
  _stream.open(_file, std::ios::binary | std::ios::app);
}

void RotatingLogFile::_rotate() {
  _stream.close();
  std::error_code ignored;
  fs::remove(numbered(_file, _keptFiles - 1), ignored);
  for (int number = _keptFiles - 2; number >= 1; --number) {
    fs::rename(numbered(_file, number), numbered(_file, number + 1), ignored);
  }
  if (_keptFiles > 1) {
    fs::rename(_file, numbered(_file, 1), ignored);
  } else {
    fs::remove(_file, ignored);
  }
  _openForAppend();
}

void RotatingLogFile::writeLine(std::string_view line) {
  // A single line longer than the limit is cut, so no file ever passes it.
  if (line.size() + 1 > _maxBytes) line = line.substr(0, _maxBytes - 1);
  std::lock_guard lock(_mutex);
  if (_size > 0 && _size + line.size() + 1 > _maxBytes) _rotate();
  if (!_stream) return;  // the folder cannot be written: the log is simply not kept
  _stream << line << '\n';
  _stream.flush();
  _size += line.size() + 1;
}

}  // namespace tesmir::desktop
