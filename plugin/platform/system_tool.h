// Runs a short-lived program with an argument list (no command interpreter) and captures
// what it prints and how it ends.
#pragma once

#include <chrono>
#include <filesystem>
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

// `program` is a full path, or a bare name looked up in the system folders and PATH
// (the system folder first on Windows, so "netsh" is Windows' own). The output is cut
// at `max_output` bytes.
ToolResult RunTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout, std::size_t max_output = 1 << 20);

// The full path of a bare program name as RunTool would find it; empty when absent.
std::filesystem::path FindProgram(const std::string& name);

}  // namespace corvane::platform
