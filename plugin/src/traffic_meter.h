// The traffic of a run, for both modes: the core's counters read in-process once a second,
// on a thread of its own, counting what its SOCKS inbound carried.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core_metrics.h"

namespace corvane {

class TrafficMeter {
 public:
  TrafficMeter() = default;
  ~TrafficMeter() { End(); }
  TrafficMeter(const TrafficMeter&) = delete;
  TrafficMeter& operator=(const TrafficMeter&) = delete;

  // Starts reading the counters at `endpoint` once a second (the first read at once),
  // counting the inbound `tag`. A meter already reading is ended first.
  void Start(MetricsEndpoint endpoint, std::string tag);
  // Ends the reading (at once, or when a read in progress times out); the totals stay.
  void End();
  // Sets the totals to 0.
  void Reset();
  // Bytes sent and received since the run started, as last read.
  void Totals(int64_t& up, int64_t& down) const;

  // One read of the core's counters; a core that takes longer is asked again next second.
  static constexpr std::chrono::milliseconds kReadTimeout{500};

 private:
  void ReadOnce(const MetricsEndpoint& endpoint, const std::string& tag);

  std::thread thread_;
  mutable std::mutex mutex_;  // leaf; guards everything below
  std::condition_variable wake_;
  bool reading_ = false;
  int64_t up_ = 0;
  int64_t down_ = 0;
};

}  // namespace corvane
