// Running a short-lived program, the same on every platform: Process does the OS work.
#include "system_tool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "child_process.h"

namespace corvane::platform {
namespace {

// How long the output may still take to end once the child itself has ended.
constexpr std::chrono::milliseconds kOutputDrainTime{200};
// How often a run looks at a shared deadline that another thread may bring forward.
constexpr std::chrono::milliseconds kDeadlineLook{20};

}  // namespace

std::optional<std::chrono::milliseconds> ToolDeadline::Left() const {
  const Clock::rep ticks = ticks_;
  if (ticks == kNone) return std::nullopt;
  const auto left = Clock::time_point(Clock::duration(ticks)) - Clock::now();
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(left));
}

ToolResult RunTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   std::chrono::milliseconds timeout, std::size_t max_output,
                   const ToolDeadline* deadline) {
  ToolResult result;
  if (deadline && deadline->Left() == std::chrono::milliseconds(0)) {
    result.started = true;
    result.timed_out = true;
    return result;
  }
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
  // Waited for in short steps while a shared deadline may move.
  const auto until = std::chrono::steady_clock::now() + timeout;
  std::optional<int> code;
  for (;;) {
    auto step = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (deadline) {
      const auto left = deadline->Left();
      if (left && *left <= std::chrono::milliseconds(0)) break;
      step = std::min({step, left.value_or(step), kDeadlineLook});
    }
    code = child->Wait(std::max(step, std::chrono::milliseconds(0)));
    if (code || std::chrono::steady_clock::now() >= until) break;
  }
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
