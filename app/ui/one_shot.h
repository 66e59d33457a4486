// A value that arrives once, awaited by one coroutine: pushed pages' results, dialog answers
// and sheet results wait on one of these.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tesmir::ui {

template <typename T>
class OneShot {
 public:
  // The first value wins; later ones are ignored. The waiting coroutine resumes inside this
  // call, so call it last, once the caller's own state is consistent.
  void complete(T value) {
    if (_value) return;
    _value = std::move(value);
    if (auto waiter = std::exchange(_waiter, {})) waiter.resume();
  }
  bool isDone() const { return _value.has_value(); }

  // `co_await OneShot<T>::wait(slot)`: keeps the slot alive while waiting.
  static auto wait(std::shared_ptr<OneShot> slot) {
    struct Awaiter {
      std::shared_ptr<OneShot> slot;
      bool await_ready() const noexcept { return slot->_value.has_value(); }
      void await_suspend(std::coroutine_handle<> waiter) noexcept { slot->_waiter = waiter; }
      T await_resume() { return *slot->_value; }
    };
    return Awaiter{std::move(slot)};
  }

 private:
  std::optional<T> _value;
  std::coroutine_handle<> _waiter;
};

}  // namespace tesmir::ui
