#pragma once

// A coroutine may not co_await inside a catch block. A failure that needs clean-up, publishing or
// translating first is therefore caught, kept, handled after the catch block, and raised again:
// afterFailure does that once for every caller.

#include <exception>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace tesmir {

// Runs `task`. When it raises, calls `onFailure(error)` outside any catch block, then raises the
// error again. onFailure may return a QCoro::Task<void>, which is awaited first; when onFailure
// raises an error of its own (a translation), that error is raised instead.
template <typename T, typename OnFailure>
QCoro::Task<T> afterFailure(QCoro::Task<T> task, OnFailure onFailure) {
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      co_return;
    } else {
      co_return co_await std::move(task);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if constexpr (std::is_same_v<std::invoke_result_t<OnFailure&, std::exception_ptr>,
                               QCoro::Task<void>>) {
    QCoro::Task<void> handled = onFailure(failure);
    co_await std::move(handled);
  } else {
    onFailure(failure);
  }
  std::rethrow_exception(failure);
}

}  // namespace tesmir
