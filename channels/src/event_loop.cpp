#include "channels/event_loop.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace channels {

#ifdef _WIN32
namespace {
// Window messages posted to this thread (the plug-ins' hand-over) are dispatched
// by the loop too, as a real UI thread would.
void DispatchThreadMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
}  // namespace
#endif

EventLoop::EventLoop() : ui_thread_(std::this_thread::get_id()) {}

EventLoop::~EventLoop() = default;

void EventLoop::PostTask(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
}

bool EventLoop::RunOne() {
  Task task;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

void EventLoop::WaitForWork(std::chrono::steady_clock::time_point until) {
#ifdef _WIN32
  // Poll in short slices so that window messages are dispatched promptly as well.
  auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
  if (slice < until) until = slice;
#endif
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_until(lock, until, [this] { return !tasks_.empty(); });
}

bool EventLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
#ifdef _WIN32
    DispatchThreadMessages();
#endif
    while (RunOne()) {
      if (done()) return true;
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    WaitForWork(deadline);
  }
}

void EventLoop::RunPending() {
#ifdef _WIN32
  DispatchThreadMessages();
#endif
  while (RunOne()) {
  }
}

}  // namespace channels
