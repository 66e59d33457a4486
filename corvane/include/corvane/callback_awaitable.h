// Lets a coroutine wait for an operation that reports back through a callback, such as a
// channel reply. The operation starts when the coroutine suspends; the coroutine resumes
// where the callback runs (for the channels: on the UI thread) with the value or the error.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

template <typename T>
class CallbackAwaitable {
  struct State {
    std::coroutine_handle<> waiting;
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;
  };

 public:
  // The two ways to finish. Only the first call counts; later ones are ignored.
  class Completion {
   public:
    void succeed(T value) const {
      if (state_->finished) return;
      state_->value = std::move(value);
      finish();
    }
    void fail(std::exception_ptr error) const {
      if (state_->finished) return;
      state_->error = std::move(error);
      finish();
    }

   private:
    friend class CallbackAwaitable;
    explicit Completion(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void finish() const {
      state_->finished = true;
      // Resume only a coroutine that is really suspended here (not one still inside start).
      if (auto waiting = std::exchange(state_->waiting, nullptr)) waiting.resume();
    }
    std::shared_ptr<State> state_;
  };

  using Start = std::function<void(Completion)>;

  explicit CallbackAwaitable(Start start) : start_(std::move(start)) {}
  ~CallbackAwaitable() {
    // A coroutine frame destroyed while waiting must not be resumed by a late callback.
    if (state_) state_->waiting = nullptr;
  }
  CallbackAwaitable(const CallbackAwaitable&) = delete;
  CallbackAwaitable& operator=(const CallbackAwaitable&) = delete;
  CallbackAwaitable(CallbackAwaitable&&) noexcept = default;
  CallbackAwaitable& operator=(CallbackAwaitable&&) = delete;

  bool await_ready() const noexcept { return false; }

  bool await_suspend(std::coroutine_handle<> waiting) {
    state_ = std::make_shared<State>();
    start_(Completion(state_));
    if (state_->finished) return false;  // answered at once: continue without suspending
    state_->waiting = waiting;
    return true;
  }

  T await_resume() {
    if (state_->error) std::rethrow_exception(state_->error);
    return std::move(*state_->value);
  }

 private:
  Start start_;
  std::shared_ptr<State> state_;
};

}  // namespace corvane
