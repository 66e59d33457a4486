#pragma once

// A point where a service double's request waits until the test releases it, so a test can look
// at a page while the request is on its way (busy flags, guards, a page closed meanwhile).

#include <coroutine>
#include <vector>

namespace tesmir::pages::testing {

class Gate {
 public:
  // `co_await gate.wait()`: passes at once when the gate is open.
  auto wait() {
    struct Awaiter {
      Gate* gate;
      bool await_ready() const noexcept { return gate->_open; }
      void await_suspend(std::coroutine_handle<> waiter) { gate->_waiters.push_back(waiter); }
      void await_resume() const noexcept {}
    };
    return Awaiter{this};
  }
  // Closes the gate for the requests that come next.
  void close() { _open = false; }
  // Opens the gate and resumes every request waiting at it, in order.
  void release() {
    _open = true;
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(_waiters);
    for (std::coroutine_handle<> waiter : waiters) waiter.resume();
  }
  int waiting() const { return static_cast<int>(_waiters.size()); }

 private:
  bool _open = true;
  std::vector<std::coroutine_handle<>> _waiters;
};

}  // namespace tesmir::pages::testing
