// What the Windows tunnel code asks of the system: the routing table and interfaces
// through the IP helper API, elevation, the boot time, Windows' own tools (netsh, route)
// and filter rules of the Windows Filtering Platform. The tunnel's decisions sit on top of
// it in WindowsTunNetwork, so tests can run them against a recording double of this layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../system_tool.h"
#include "../tun_network.h"

namespace corvane::platform {

struct WindowsRoute {
  std::string destination;  // dotted quad
  int prefix_length = 0;
  std::string next_hop;  // dotted quad; 0.0.0.0 for an on-link route
  uint64_t interface_luid = 0;
  uint32_t interface_index = 0;
  uint32_t metric = 0;  // the route's own; Windows adds the interface's
};

struct WindowsInterface {
  uint64_t luid = 0;
  uint32_t index = 0;
  uint32_t ipv4_metric = 0;
};

// One rule of the tunnel's traffic filter, for outgoing connections of one IP family. A rule
// matches when every condition it sets holds; of the rules that match a connection, the one
// with the highest weight decides.
struct WindowsFilterRule {
  bool permit = false;
  uint8_t weight = 0;  // 0 to 15
  bool ipv6 = false;
  std::string remote_address;  // with remote_prefix_length; empty: any address
  int remote_prefix_length = 0;
  uint64_t interface_luid = 0;  // the local interface; 0: any
  bool loopback = false;        // only traffic that stays on this machine
  uint8_t protocol = 0;         // IPPROTO_*; 0: any
  uint16_t remote_port = 0;     // 0: any

  bool operator==(const WindowsFilterRule&) const = default;
};

// What a filter session is for: the tunnel's own hold while it is set up and up, or the kill
// switch's, which outlives tunnels. The system shows it in the session's name.
enum class FilterPurpose { kTunnel, kKillSwitch };

// Filter rules that live exactly as long as this object and this program: destroying it,
// or the program's death, removes them all (a dynamic session of the Windows Filtering
// Platform).
class WindowsFilterSession {
 public:
  virtual ~WindowsFilterSession() = default;
  virtual bool Add(const WindowsFilterRule& rule, std::string* error) = 0;
};

class WindowsNetworkLayer {
 public:
  virtual ~WindowsNetworkLayer() = default;
  virtual bool IsElevated() = 0;
  // The interface whose alias (the name netsh shows) is `alias`; nothing when absent.
  virtual std::optional<WindowsInterface> InterfaceByAlias(const std::string& alias) = 0;
  virtual std::vector<WindowsInterface> Interfaces() = 0;
  virtual std::vector<WindowsRoute> Ipv4Routes() = 0;
  // Runs a program of the system folder with an argument list.
  virtual ToolResult Run(const std::string& program, const std::vector<std::string>& arguments) = 0;
  // Seconds since 1970 at which this boot started.
  virtual long long BootTimeSeconds() = 0;
  // A new, empty filter session; null with `error` when the filtering platform refuses.
  virtual std::unique_ptr<WindowsFilterSession> OpenFilterSession(FilterPurpose purpose,
                                                                  std::string* error) = 0;
  // The networks of this machine's own addresses ("ADDRESS/LENGTH", IPv4 and IPv6), without
  // loopback, link-local ones and the tunnel's devices; the main links' first.
  virtual std::vector<std::string> LocalNetworks() = 0;
};

// The Windows Filtering Platform's session (windows_filter_session.cpp).
std::unique_ptr<WindowsFilterSession> OpenSystemFilterSession(FilterPurpose purpose,
                                                              std::string* error);

std::unique_ptr<WindowsNetworkLayer> CreateSystemNetworkLayer();

// The tunnel's system changes made through `layer`.
std::unique_ptr<TunNetwork> CreateWindowsTunNetwork(std::unique_ptr<WindowsNetworkLayer> layer);

}  // namespace corvane::platform
