#include "ui/testing/manual_clock.h"

#include <vector>

namespace tesmir::ui::testing {

class ManualClock::ManualTicker : public Ticker {
 public:
  ManualTicker(std::weak_ptr<ManualClock> clock, int id) : _clock(std::move(clock)), _id(id) {}
  ~ManualTicker() override {
    if (auto clock = _clock.lock()) clock->_ticks.erase(_id);
  }

 private:
  std::weak_ptr<ManualClock> _clock;
  int _id;
};

std::unique_ptr<Ticker> ManualClock::everySecond(std::function<void()> tick) {
  const int id = _nextId++;
  _ticks.emplace(id, std::move(tick));
  return std::make_unique<ManualTicker>(weak_from_this(), id);
}

void ManualClock::advance(int seconds) {
  for (int second = 0; second < seconds; ++second) {
    _now = _now.addSecs(1);
    // A tick may stop its own or another ticker, or start a new one: walk a snapshot of the
    // ids and skip those gone meanwhile.
    std::vector<int> ids;
    for (const auto& [id, tick] : _ticks) ids.push_back(id);
    for (int id : ids) {
      auto found = _ticks.find(id);
      if (found == _ticks.end()) continue;
      auto tick = found->second;  // a copy: the tick may erase itself
      tick();
    }
  }
}

}  // namespace tesmir::ui::testing
