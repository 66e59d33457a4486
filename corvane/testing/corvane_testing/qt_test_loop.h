// Test support: a Qt application for the test process, a UI task runner on Qt's event loop,
// and helpers that run the loop until a coroutine has finished or a condition holds.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "channels/task_runner.h"

namespace corvane::testing {

// The process's QCoreApplication, made on first use.
inline QCoreApplication& ensureApplication() {
  if (QCoreApplication::instance() == nullptr) {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
  }
  return *QCoreApplication::instance();
}

// Runs channel deliveries on Qt's event loop, in posting order.
class QtTestTaskRunner : public channels::TaskRunner {
 public:
  void PostTask(channels::Task task) override {
    QMetaObject::invokeMethod(&ensureApplication(), std::move(task), Qt::QueuedConnection);
  }
};

// Runs the event loop until `done` holds or `timeout` passes; returns whether `done` held.
inline bool runUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  ensureApplication();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Runs the event loop for a while, so that whatever is due gets delivered.
inline void runFor(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  runUntil([until] { return std::chrono::steady_clock::now() >= until; }, duration * 2);
}

// What became of a coroutine: still running, finished, or failed with an error.
struct TaskOutcome {
  bool finished = false;
  std::exception_ptr error;

  // The display text (what()) of the error, or "" when it finished without one.
  std::string errorText() const {
    if (!error) return "";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  }
};

namespace detail {
template <typename T>
QCoro::Task<> watch(QCoro::Task<T> task, std::shared_ptr<TaskOutcome> outcome) {
  try {
    co_await std::move(task);
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->finished = true;
}
}  // namespace detail

// Starts watching a running task; the outcome fills in when it ends.
template <typename T>
std::shared_ptr<TaskOutcome> start(QCoro::Task<T> task) {
  auto outcome = std::make_shared<TaskOutcome>();
  detail::watch(std::move(task), outcome);
  return outcome;
}

// Runs the loop until the task has ended (or `timeout` passes) and tells what became of it.
template <typename T>
TaskOutcome finish(QCoro::Task<T> task,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto outcome = start(std::move(task));
  runUntil([&] { return outcome->finished; }, timeout);
  return *outcome;
}

}  // namespace corvane::testing
