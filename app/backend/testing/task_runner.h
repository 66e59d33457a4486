#pragma once

// Runs a QCoro task to its end on a nested event loop and hands back its value or rethrows its
// error (QCoro::waitFor alone would never return when the task throws).

#include <QCoreApplication>

#include <exception>
#include <optional>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace tesmir::testing {

template <typename T>
T runTask(QCoro::Task<T> task) {
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    auto wrapper = [&]() -> QCoro::Task<void> {
      try {
        co_await task;
      } catch (...) {
        failure = std::current_exception();
      }
    };
    QCoro::waitFor(wrapper());
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<void> {
      try {
        result.emplace(co_await task);
      } catch (...) {
        failure = std::current_exception();
      }
    };
    QCoro::waitFor(wrapper());
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }
}

// Runs the task and returns the error of type E it raised; fails the test when it raised none.
template <typename E, typename T>
std::optional<E> runTaskExpecting(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const E& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "unexpected error: " << other.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "no error raised";
  return std::nullopt;
}

// One QCoreApplication for the whole test program (the network needs an event loop).
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "tesmir_test";
      static char* argv[] = {name, nullptr};
      _app = new QCoreApplication(argc, argv);
    }
  }
  void TearDown() override {
    delete _app;
    _app = nullptr;
  }

 private:
  QCoreApplication* _app = nullptr;
};

}  // namespace tesmir::testing
