// Runs a short-lived program with an argument list (no command interpreter) and captures
// what it prints and how it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

struct ToolResult {
  bool started = false;    // false: it could not be run at all
  bool timed_out = false;  // killed after `timeout`
  int exit_code = -1;      // valid when started and not timed out
  std::string output;      // standard output and standard error, interleaved
  std::string error;       // why it could not be started
};

// A time limit that several tool runs share and that another thread may set while one is
// running: a run that reaches it is ended as timed out, and a later run does not start.
// Bounds a whole sequence of runs (a teardown), however many tools in it hang.
class ToolDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  void Set(Clock::time_point when) { ticks_ = when.time_since_epoch().count(); }
  void Clear() { ticks_ = kNone; }
  // Time left, or nothing when no limit is set.
  std::optional<std::chrono::milliseconds> Left() const;

 private:
  static constexpr Clock::rep kNone = std::numeric_limits<Clock::rep>::max();
  std::atomic<Clock::rep> ticks_{kNone};
};

// `program` is a full path, or a bare name looked up in the system folders and PATH
// (the system folder first on Windows, so "netsh" is Windows' own). The output is cut
// at `max_output` bytes. With `deadline`, the run also ends (timed out) once it passes.
ToolResult RunTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout, std::size_t max_output = 1 << 20,
                   const ToolDeadline* deadline = nullptr);

// The full path of a bare program name as RunTool would find it; empty when absent.
std::filesystem::path FindProgram(const std::string& name);

}  // namespace corvane::platform
