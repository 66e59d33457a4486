// The outcome of one run's start, told by the run worker and awaited by the starter.
// Each Start resets it; the first MarkServing or MarkFailed after that wins.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace corvane {

class StartOutcome {
 public:
  void Reset() {
    std::lock_guard lock(mutex_);
    state_ = State::kPending;
    reason_.clear();
    code_.clear();
  }
  void MarkServing() {
    std::lock_guard lock(mutex_);
    if (state_ == State::kPending) state_ = State::kServing;
    changed_.notify_all();
  }
  // `reason` is one line for the user; it must not carry configuration text. `code` names a
  // failure the user can act on (see ModeService::StartFailureCode); empty for the rest.
  void MarkFailed(const std::string& reason, const std::string& code = {}) {
    std::lock_guard lock(mutex_);
    if (state_ == State::kPending) {
      state_ = State::kFailed;
      reason_ = reason;
      code_ = code;
    }
    changed_.notify_all();
  }
  // True when serving. False on failure or when `timeout` passed while still pending.
  bool Wait(std::chrono::milliseconds timeout, std::string* reason) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return state_ != State::kPending; });
    if (state_ == State::kServing) return true;
    if (reason) *reason = state_ == State::kFailed ? reason_ : "the core did not come up in time";
    return false;
  }
  // The code of the failure that settled the outcome; empty while pending or serving.
  std::string Code() {
    std::lock_guard lock(mutex_);
    return state_ == State::kFailed ? code_ : std::string();
  }

 private:
  enum class State { kPending, kServing, kFailed };
  std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kPending;
  std::string reason_;
  std::string code_;
};

}  // namespace corvane
