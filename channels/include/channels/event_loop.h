// A small UI-thread loop for hosts without a GUI toolkit and for tests. The thread that
// constructs it is its UI thread; only that thread may run it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "channels/task_runner.h"

namespace channels {

class EventLoop : public TaskRunner {
 public:
  EventLoop();
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void PostTask(Task task) override;

  // Runs tasks until `done` holds (checked after each task) or `timeout` passes.
  // Returns whether `done` held. On Windows it also dispatches the thread's window messages.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Runs what is queued now and what those tasks queue, until the queue is empty.
  void RunPending();

  bool IsUiThread() const { return std::this_thread::get_id() == ui_thread_; }

 private:
  bool RunOne();
  void WaitForWork(std::chrono::steady_clock::time_point until);

  const std::thread::id ui_thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
};

}  // namespace channels
