// An owned child process. Closing it (or dropping the handle) ends the child.
//
// Thread-safe: a delay probe or the status ticker may ask whether the child runs while the
// run worker or Stop replaces or closes it. Each question works on its own reference to
// the child, so a child closed meanwhile is still a valid object until the question ends.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "child_process.h"

namespace corvane {

class ProcessHandle {
 public:
  ProcessHandle() = default;
  ~ProcessHandle() { Close(); }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  // Holds `process` from now on; a child held before is ended first.
  void Reset(std::unique_ptr<platform::Process> process) {
    std::shared_ptr<platform::Process> old;
    {
      std::lock_guard lock(mutex_);
      old = std::move(process_);
      process_ = std::move(process);
    }
    if (old) old->Kill();
  }

  // Ends a child still running and lets go of it. Closing twice is harmless.
  void Close() { Reset(nullptr); }

  // True while a child is held and has not ended.
  bool IsRunning() const {
    const auto process = Current();
    return process && process->IsRunning();
  }

  // The exit code of a child that has ended; nothing while it runs or when none is held.
  std::optional<int> ExitCode() const {
    const auto process = Current();
    return process ? process->Wait(std::chrono::milliseconds(0)) : std::nullopt;
  }

  bool empty() const { return !Current(); }

 private:
  std::shared_ptr<platform::Process> Current() const {
    std::lock_guard lock(mutex_);
    return process_;
  }

  mutable std::mutex mutex_;  // leaf
  std::shared_ptr<platform::Process> process_;
};

}  // namespace corvane
