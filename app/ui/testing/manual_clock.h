// Clock double: time stands still until the test advances it; every second advanced fires
// each live ticker once.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "ui/clock.h"

namespace tesmir::ui::testing {

class ManualClock : public Clock, public std::enable_shared_from_this<ManualClock> {
 public:
  explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(12, 0), Qt::UTC))
      : _now(std::move(start)) {}

  QDateTime now() const override { return _now; }
  std::unique_ptr<Ticker> everySecond(std::function<void()> tick) override;

  // Moves time on by whole seconds, firing the tickers after each one.
  void advance(int seconds);
  int liveTickers() const { return static_cast<int>(_ticks.size()); }

 private:
  class ManualTicker;

  QDateTime _now;
  int _nextId = 0;
  std::map<int, std::function<void()>> _ticks;
};

}  // namespace tesmir::ui::testing
