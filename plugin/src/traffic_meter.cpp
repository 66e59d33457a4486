/*
 * Runs one reader thread per Start. The thread refreshes the shared totals from the core's
 * counters, then sleeps up to a second. End clears reading_ under the mutex and notifies, so a
 * sleep ends early, then joins the thread.
 */
#include "traffic_meter.h"

namespace corvane {

void TrafficMeter::Start(MetricsEndpoint endpoint, std::string tag) {
  End();
  {
    std::lock_guard lock(mutex_);
    reading_ = true;
  }
  thread_ = std::thread([this, endpoint = std::move(endpoint), tag = std::move(tag)] {
    std::unique_lock lock(mutex_);
    while (reading_) {
      // The mutex is released around ReadOnce, so Totals and Reset are not blocked by a read that
      // can take up to kReadTimeout.
      lock.unlock();
      ReadOnce(endpoint, tag);
      lock.lock();
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return !reading_; });
    }
  });
}

void TrafficMeter::End() {
  {
    std::lock_guard lock(mutex_);
    reading_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TrafficMeter::Reset() {
  std::lock_guard lock(mutex_);
  up_ = 0;
  down_ = 0;
}

void TrafficMeter::Totals(int64_t& up, int64_t& down) const {
  std::lock_guard lock(mutex_);
  up = up_;
  down = down_;
}

void TrafficMeter::ReadOnce(const MetricsEndpoint& endpoint, const std::string& tag) {
  // A failed read leaves the totals as they were.
  const auto counters = ReadCoreCounters(endpoint, kReadTimeout);
  if (!counters) return;
  const TrafficTotals totals = InboundTraffic(*counters, tag);
  std::lock_guard lock(mutex_);
  // The totals are overwritten with the latest reading, so a Reset lasts only until the next
  // successful read.
  up_ = totals.up;
  down_ = totals.down;
}

}  // namespace corvane
