// The running core's traffic counters, read in-process from the core's own metrics
// endpoint (an HTTP listener on loopback that serves its counters as JSON), instead of
// starting the core's command-line client once a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane {

// Counter name ("outbound>>>proxy>>>traffic>>>uplink", as the core names them) → value.
using CoreCounters = std::map<std::string, int64_t>;

// `config` with a "metrics" block that makes the core serve its counters on
// 127.0.0.1:`port`, inserted after the first opening brace. A configuration with a
// "metrics" block of its own is left as it is (its listener, if any, is then used).
std::string InsertMetricsBlock(const std::string& config, uint16_t port);

// The loopback port of the configuration's metrics listener; 0 when it has none.
uint16_t MetricsPort(const std::string& config);

// Asks the core on 127.0.0.1:`port` for its counters; nothing when it does not answer
// within `timeout` or the answer can't be read.
std::optional<CoreCounters> ReadCoreCounters(uint16_t port, std::chrono::milliseconds timeout);

// The counters in the JSON the metrics endpoint serves ("stats" → "inbound"/"outbound"/
// "user" → tag → "uplink"/"downlink" → value).
std::optional<CoreCounters> ParseCoreCounters(const std::string& json);

}  // namespace corvane
