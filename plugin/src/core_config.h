// The one place where the plug-in edits a core configuration before a start, and reads
// values back from it: the configuration as one JSON tree. Every value is checked for its
// type before it is read or changed; a configuration that is not a JSON object is refused
// with one line, never with an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core_metrics.h"

namespace corvane {

// The balance scan the manager applies before anything else: braces and brackets outside
// strings each return to zero and never go below it, and no string is left open. An empty
// text passes.
bool IsBalanced(const std::string& config);

// Port tests, given so that tests can decide which ports count as busy.
struct PortProbe {
  std::function<bool(uint16_t)> is_free;
  std::function<uint16_t()> find_free;  // 0 when none
};
PortProbe SystemPortProbe();

// A local inbound the core serves on 127.0.0.1.
struct LocalInbound {
  std::string tag;
  uint16_t port = 0;
};

class CoreConfig {
 public:
  using Json = nlohmann::ordered_json;

  // Parses `text` (JSON; comments as the core allows them). Nothing, with one line in
  // `error`, when it is not a JSON object.
  static std::optional<CoreConfig> Parse(const std::string& text, std::string* error);

  // The configuration as text, for the core.
  std::string Text() const;
  const Json& tree() const { return root_; }

  // --- Reading ---

  // The SOCKS inbound local programs (and tun2socks) use: the first one tagged "in_proxy",
  // "socks-in" or "socks", else the first of protocol "socks"; nothing when there is none
  // or its port is not a number. It is given the tag "socks-in" when it has none.
  std::optional<LocalInbound> SocksInbound();

  // The address of the VPN server: that of the first outbound of a proxy protocol (VLESS,
  // VMess, Trojan, Shadowsocks) in its "vnext" or "servers" list or its own "address";
  // loopback addresses are passed over. Empty when there is none.
  std::string ServerAddress() const;

  // --- Edits ---

  // Moves ports the core listens on that are busy now to free ones: the "port" of each
  // inbound and the port of a "listen": "127.0.0.1:N". Outbound ports (the server's) and
  // ports in an inbound's settings (destinations) are never touched.
  void MoveBusyListenPorts(const PortProbe& ports);

  // Makes the core count the traffic of every inbound and outbound ("stats" and the
  // policy's system counters), keeping the rest of a policy the configuration has.
  void CountTraffic();

  // Makes the core serve its counters at `endpoint`: on a Unix-domain socket, through an
  // HTTP inbound there (tag "metrics_in", owner-only file mode) routed to the metrics; on
  // 127.0.0.1 with a login, through such an inbound that asks for it; else on its metrics
  // listener on 127.0.0.1. A Unix socket belongs in a folder only this user can reach: the
  // core sets its mode just after it binds.
  void ServeMetrics(const MetricsEndpoint& endpoint);

  // No access log: it names every destination, and the core's output goes to the
  // program's log.
  void KeepNoAccessLog();

  // Lets only clients that know `user` and `password` use the SOCKS inbound `tag`.
  void RequireSocksPassword(const std::string& tag, const std::string& user,
                            const std::string& password);

  // The tunnel's edits: inbounds listening on "[::1]" listen on 127.0.0.1; the core's own
  // DNS servers (8.8.8.8, 1.1.1.1) when it has none; routing rules that send the VPN
  // server (`server`, matched as the whole name) direct, DNS queries that come through the
  // tunnel to the core's DNS, the configuration's own rules, then everything else through
  // "proxy"; the server's name pinned to `server_addresses` (resolved before the start).
  void RouteForTunnel(const std::string& server, const std::vector<std::string>& server_addresses);

 private:
  explicit CoreConfig(Json root) : root_(std::move(root)) {}

  void PinServerAddresses(const std::string& server, const std::vector<std::string>& addresses);

  Json root_;
};

// The loopback port of a "127.0.0.1:N" listen address; 0 when it is not one.
uint16_t LoopbackListenPort(const std::string& listen);

}  // namespace corvane
