// Running a short-lived program, the same on every platform: Process does the OS work.
#include "system_tool.h"

#include <thread>

#include "child_process.h"

namespace corvane::platform {

ToolResult RunTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout, std::size_t max_output) {
  ToolResult result;
  std::filesystem::path executable = program;
  if (!program.has_parent_path()) executable = FindProgram(program.string());
  if (executable.empty()) {
    result.error = "program not found: " + program.string();
    return result;
  }
  SpawnOptions options;
  options.executable = executable;
  options.arguments = arguments;
  options.output = OutputMode::kMergedPipe;
  auto child = Process::Spawn(options, &result.error);
  if (!child) return result;
  result.started = true;

  // The reader keeps the pipe drained, so a chatty child never blocks on a full pipe.
  std::shared_ptr<PipeReadEnd> pipe = child->TakeStdout();
  std::string collected;
  std::thread reader([&collected, pipe, max_output] {
    char buffer[4096];
    for (;;) {
      const std::ptrdiff_t n = pipe->Read(buffer, sizeof buffer);
      if (n <= 0) break;
      const std::size_t room = max_output - std::min(max_output, collected.size());
      collected.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
    }
  });
  const std::optional<int> code = child->Wait(timeout);
  if (!code) {
    result.timed_out = true;
    child->Kill();
  } else {
    result.exit_code = *code;
  }
  reader.join();
  pipe->Close();
  result.output = std::move(collected);
  return result;
}

}  // namespace corvane::platform
