// Running a short-lived program, the same on every platform: Process does the OS work.
#include "system_tool.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "child_process.h"

namespace corvane::platform {
namespace {

// How long the output may still take to end once the child itself has ended.
constexpr std::chrono::milliseconds kOutputDrainTime{200};

}  // namespace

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

  // The reader keeps the pipe drained, so a chatty child never blocks on a full pipe. It
  // owns what it shares with us: a grandchild that inherited the pipe may keep it open
  // long after the child ended, and then we stop waiting for the end of the output.
  struct Collected {
    std::mutex mutex;
    std::condition_variable ended;
    std::string text;
    bool done = false;
  };
  auto collected = std::make_shared<Collected>();
  std::shared_ptr<PipeReadEnd> pipe = child->TakeStdout();
  std::thread([collected, pipe, max_output] {
    char buffer[4096];
    for (;;) {
      const std::ptrdiff_t n = pipe->Read(buffer, sizeof buffer);
      if (n <= 0) break;
      std::lock_guard lock(collected->mutex);
      const std::size_t room = max_output - std::min(max_output, collected->text.size());
      collected->text.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
    }
    pipe->Close();
    std::lock_guard lock(collected->mutex);
    collected->done = true;
    collected->ended.notify_all();
  }).detach();
  const std::optional<int> code = child->Wait(timeout);
  if (!code) {
    result.timed_out = true;
    child->Kill();
  } else {
    result.exit_code = *code;
  }
  std::unique_lock lock(collected->mutex);
  collected->ended.wait_for(lock, kOutputDrainTime, [&] { return collected->done; });
  result.output = collected->text;
  return result;
}

}  // namespace corvane::platform
