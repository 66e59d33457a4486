// A value that arrives once, awaited by one coroutine: pushed pages' results, dialog answers
// and sheet results wait on one of these.
//
//   auto slot = std::make_shared<OneShot<QVariant>>();
//   ... hand `slot` to whoever completes it ...
//   auto arrival = OneShot<QVariant>::wait(slot);   // a named awaiter (see design.md's GCC 12 trap)
//   co_return co_await arrival;
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tesmir::ui {

template <typename T>
class OneShot {
 public:
  OneShot() = default;
  OneShot(const OneShot&) = delete;  // QCoro may copy what it awaits: await through wait()
  OneShot& operator=(const OneShot&) = delete;

  // The first value wins; later ones are ignored. The waiting coroutine resumes inside this
  // call, so call it last, once the caller's own state is consistent.
  void complete(T value) {
    if (_value) return;
    _value = std::move(value);
    if (auto waiter = std::exchange(_waiter, {})) waiter.resume();
  }
  bool isDone() const { return _value.has_value(); }

  // An awaiter that shares the slot, so copies of it wait on the same value.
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
