// (Named child_process.h: MinGW's own <process.h> must stay reachable.)
// A child process started directly from an argument list (never through a command
// interpreter), with its standard output and standard error piped back to us.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::platform {

// The read end of a pipe. Owned by whoever holds it; closing twice is harmless.
class PipeReadEnd {
 public:
  virtual ~PipeReadEnd() = default;
  // Blocks until data arrives. Returns the bytes read, 0 at end of file, -1 on error.
  virtual std::ptrdiff_t Read(char* buffer, std::size_t size) = 0;
  // Bytes ready to read without blocking; -1 when that can't be told.
  virtual std::ptrdiff_t Available() = 0;
  virtual void Close() = 0;
};

enum class OutputMode {
  kSeparatePipes,  // stdout and stderr each on a pipe of their own
  kMergedPipe,     // both on one pipe, handed out as stdout
  kDiscard,        // both go to the null device
};

struct SpawnOptions {
  std::filesystem::path executable;         // full path; run as it is, no PATH search
  std::vector<std::string> arguments;       // after the executable, UTF-8, passed unchanged
  std::filesystem::path working_directory;  // empty: the host's current directory
  // Added to (or replacing entries of) the host's environment for this child only.
  std::vector<std::pair<std::string, std::string>> extra_environment;
  OutputMode output = OutputMode::kSeparatePipes;
  bool new_process_group = false;  // Windows: CREATE_NEW_PROCESS_GROUP
  // Linux: a descriptor of ours the child keeps under the same number (-1: none); every
  // other one of ours stays closed to it.
  int inherited_descriptor = -1;
};

class Process {
 public:
  // Starts the child. On failure returns null and, when given, sets `error` to one line
  // with the system's error code and text.
  static std::unique_ptr<Process> Spawn(const SpawnOptions& options, std::string* error);

  virtual ~Process() = default;  // kills a child still running, and reaps it
  virtual int64_t Id() const = 0;
  virtual bool IsRunning() = 0;
  // The exit code once the child has ended, waiting at most `timeout`.
  virtual std::optional<int> Wait(std::chrono::milliseconds timeout) = 0;
  // Ends the child at once (exit code 1 on Windows, SIGKILL elsewhere) and reaps it.
  virtual void Kill() = 0;
  // Each may be taken once; null when not piped or already taken.
  virtual std::unique_ptr<PipeReadEnd> TakeStdout() = 0;
  virtual std::unique_ptr<PipeReadEnd> TakeStderr() = 0;
};

}  // namespace corvane::platform
