// The wall clock, with one-second ticks on the GUI thread's event loop.
#pragma once

#include "ui/clock.h"

namespace tesmir::ui {

class SystemClock : public Clock {
 public:
  QDateTime now() const override;
  std::unique_ptr<Ticker> everySecond(std::function<void()> tick) override;
};

}  // namespace tesmir::ui
