// An owned child process. Dropping or closing it ends the child.
#pragma once

#include <memory>

#include "child_process.h"

namespace corvane {

class ProcessHandle {
 public:
  ProcessHandle() = default;
  explicit ProcessHandle(std::unique_ptr<platform::Process> process)
      : process_(std::move(process)) {}
  ~ProcessHandle() { Close(); }
  ProcessHandle(ProcessHandle&&) noexcept = default;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
      Close();
      process_ = std::move(other.process_);
    }
    return *this;
  }

  // Ends a child still running and lets go of it. Closing twice is harmless.
  void Close() {
    if (process_) {
      process_->Kill();
      process_.reset();
    }
  }
  // True while a child is held and has not ended.
  bool IsRunning() const { return process_ && process_->IsRunning(); }
  bool empty() const { return !process_; }
  platform::Process* get() const { return process_.get(); }

 private:
  std::unique_ptr<platform::Process> process_;
};

}  // namespace corvane
