#pragma once

// Waits for a task for a bounded time. Used where an outside party may never answer (an OS
// credential store behind a locked keyring or a prompt nobody sees).

#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace tesmir {

namespace detail {

template <typename T>
struct Race {
  using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
  // Fires at the deadline, or at once when the task has ended. Deleted later: the race may end
  // inside the timer's own signal.
  std::unique_ptr<QTimer, void (*)(QTimer*)> wake{new QTimer,
                                                  [](QTimer* timer) { timer->deleteLater(); }};
  std::optional<Value> value;
  std::exception_ptr failure;
  bool done = false;
};

template <typename T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      race->value = true;
    } else {
      race->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    race->failure = std::current_exception();
  }
  race->done = true;
  race->wake->start(0);
}

}  // namespace detail

// The task's value (true for a void task), or nothing when `deadline` passed first. A task that
// is given up on goes on alone and its result is dropped; its error, when it ends in time, is
// raised here.
template <typename T>
QCoro::Task<std::optional<typename detail::Race<T>::Value>> awaitWithin(
    QCoro::Task<T> task, std::chrono::milliseconds deadline) {
  auto race = std::make_shared<detail::Race<T>>();
  race->wake->setSingleShot(true);
  QCoro::Task<void> runner = detail::runToEnd(std::move(task), race);
  if (!race->done) {
    race->wake->start(deadline);
    co_await *race->wake;
  }
  if (!race->done) co_return std::nullopt;
  if (race->failure) std::rethrow_exception(race->failure);
  co_return std::move(race->value);
}

}  // namespace tesmir
