// Time for page models: the current time and one-second ticks for countdowns. Tests drive a
// ManualClock instead of waiting.
#pragma once

#include <QDateTime>
#include <functional>
#include <memory>

namespace tesmir::ui {

// Ticks until destroyed.
class Ticker {
 public:
  virtual ~Ticker() = default;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
  // Calls `tick` once a second, first one second from now, until the returned ticker is destroyed.
  // A tick may destroy its own ticker.
  [[nodiscard]] virtual std::unique_ptr<Ticker> everySecond(std::function<void()> tick) = 0;
};

}  // namespace tesmir::ui
