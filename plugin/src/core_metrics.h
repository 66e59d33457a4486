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

// Where the core serves its counters: a Unix-domain socket that only this user may open
// (an HTTP inbound of the core there, routed to its metrics) where the system has them,
// else 127.0.0.1:`port`: with a login, an HTTP inbound there that asks for it (so that no other
// user of the machine reads the counters), without one the core's own metrics listener.
struct MetricsEndpoint {
  std::string socket;  // used when not empty
  uint16_t port = 0;
  // With `port`: the login the inbound asks for; empty: none. Initialised, so that
  // {socket, port} needs nothing more.
  std::string user{};
  std::string password{};

  bool empty() const { return socket.empty() && port == 0; }
};

// A free loopback port with a login new for this run: where the system has no Unix-domain
// sockets.
MetricsEndpoint LoopbackMetricsEndpoint();

// Asks the core at `endpoint` for its counters; nothing when it does not answer within
// `timeout` or the answer can't be read.
std::optional<CoreCounters> ReadCoreCounters(const MetricsEndpoint& endpoint,
                                             std::chrono::milliseconds timeout);

// The body of an HTTP answer with status 200 (a chunked one joined); nothing otherwise.
std::optional<std::string> HttpOkBody(const std::string& response);

// The bytes a run carried: what the programs on this machine (or tun2socks) sent (up) and
// received (down) through the inbound `tag`, the SOCKS inbound. Each byte once: the core
// counts the same bytes again at the outbound (where it misses what VLESS over raw TCP
// sends, and adds its own framing).
struct TrafficTotals {
  int64_t up = 0;
  int64_t down = 0;
};
TrafficTotals InboundTraffic(const CoreCounters& counters, const std::string& tag);

// The counters in the JSON the metrics endpoint serves ("stats" → "inbound"/"outbound"/
// "user" → tag → "uplink"/"downlink" → value).
std::optional<CoreCounters> ParseCoreCounters(const std::string& json);

}  // namespace corvane
