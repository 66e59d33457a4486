// Owns one object in storage of its own and, once the object has ended, keeps watch over that
// storage: it is filled with a known pattern, and a late answer that still writes into the ended
// object changes it (a read through a pointer it held crashes on the pattern). So a test of "a
// late answer is dropped" fails in every build, not only under AddressSanitizer.
//
//   EndedObjectWatch<AboutPageModel> page(info, navigator);
//   page.end();                 // the page closes
//   info->release();            // the late answer
//   EXPECT_FALSE(page.touchedAfterEnd());
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace tesmir::ui::testing {

template <typename T>
class EndedObjectWatch {
 public:
  template <typename... Args>
  explicit EndedObjectWatch(Args&&... args) {
    _object = new (_storage) T(std::forward<Args>(args)...);
  }
  ~EndedObjectWatch() {
    if (_object != nullptr) _object->~T();
  }
  EndedObjectWatch(const EndedObjectWatch&) = delete;
  EndedObjectWatch& operator=(const EndedObjectWatch&) = delete;

  T* get() const { return _object; }
  T* operator->() const { return _object; }

  // Ends the object as deleting it would, and starts the watch.
  void end() {
    _object->~T();
    _object = nullptr;
    std::memset(_storage, kPattern, sizeof(_storage));
  }
  // Something wrote into the object after end().
  bool touchedAfterEnd() const {
    return _object == nullptr &&
           std::any_of(std::begin(_storage), std::end(_storage),
                       [](unsigned char byte) { return byte != kPattern; });
  }

 private:
  static constexpr unsigned char kPattern = 0xA5;
  alignas(T) unsigned char _storage[sizeof(T)];
  T* _object = nullptr;
};

}  // namespace tesmir::ui::testing
