// The tunnel mode's system changes on Windows, decided here and made through the Windows
// network layer (netsh for addresses, routes and DNS; the IP helper API to read; the
// Windows Filtering Platform to hold traffic back while the tunnel is not up).
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper_protocol.h"
#include "kill_switch_rules.h"
#include "windows_network_layer.h"

namespace corvane::platform {
namespace {

// How far two readings of the boot time may differ and still mean the same boot.
constexpr long long kBootTimeSlackSeconds = 120;

std::string MaskOf(int prefix_length) {
  const unsigned long mask =
      prefix_length <= 0 ? 0UL : (0xFFFFFFFFUL << (32 - prefix_length)) & 0xFFFFFFFFUL;
  return std::to_string((mask >> 24) & 0xFF) + "." + std::to_string((mask >> 16) & 0xFF) + "." +
         std::to_string((mask >> 8) & 0xFF) + "." + std::to_string(mask & 0xFF);
}

bool IsIndex(const std::string& device) {
  return !device.empty() && device.find_first_not_of("0123456789") == std::string::npos;
}

bool ValidRoute(const TunRoute& route, std::string* error) {
  const bool ok = IsDottedQuad(route.destination) && route.prefix_length >= 0 &&
                  route.prefix_length <= 32 && IsDottedQuad(route.gateway) &&
                  (route.device.empty() || IsSafeDeviceName(route.device)) && route.metric >= 0;
  if (!ok && error) *error = "refusing a malformed route";
  return ok;
}

constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
constexpr uint16_t kDns = 53;
constexpr uint16_t kDhcpServerPort = 67;
constexpr uint16_t kDhcpv6ServerPort = 547;

// The weights of the filter's rules: of the rules that match, the heaviest decides.
constexpr uint8_t kBlockEverything = 0;
constexpr uint8_t kLocalNetwork = 4;  // permitted, as the routes leave it outside the tunnel
constexpr uint8_t kDnsOutside = 8;    // blocked, the local network's resolvers included
constexpr uint8_t kExempt = 12;       // permitted: this machine, the server, DHCP, the device

struct Prefix {
  const char* address;
  int length;
};
// Link-local, multicast and broadcast destinations.
constexpr Prefix kLinkLocal4[] = {{"169.254.0.0", 16}, {"224.0.0.0", 4}, {"255.255.255.255", 32}};
constexpr Prefix kLinkLocal6[] = {{"fe80::", 10}, {"ff00::", 8}};
// Private destinations, which the tunnel's routes leave outside it.
constexpr Prefix kPrivate4[] = {{"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}};
constexpr Prefix kPrivate6[] = {{"fc00::", 7}};

WindowsFilterRule Rule(bool permit, uint8_t weight, bool ipv6) {
  WindowsFilterRule rule;
  rule.permit = permit;
  rule.weight = weight;
  rule.ipv6 = ipv6;
  return rule;
}

WindowsFilterRule ToPrefix(uint8_t weight, bool ipv6, const std::string& address,
                           int prefix_length) {
  WindowsFilterRule rule = Rule(true, weight, ipv6);
  rule.remote_address = address;
  rule.remote_prefix_length = prefix_length;
  return rule;
}

// What every hold of one IP family has: everything blocked but traffic that stays on this
// machine (the core's local ports, tun2socks to the core), `addresses`, address assignment
// (DHCP, DHCPv6) and, by the caller's rules, the local network — but no DNS query there, not
// even to the local network's resolver, which would pass the names on in clear.
void AddHoldRules(bool v6, const std::vector<std::string>& addresses,
                  std::vector<WindowsFilterRule>* rules) {
  rules->push_back(Rule(false, kBlockEverything, v6));
  for (const uint8_t protocol : {kUdp, kTcp}) {
    WindowsFilterRule dns = Rule(false, kDnsOutside, v6);
    dns.protocol = protocol;
    dns.remote_port = kDns;
    rules->push_back(dns);
  }
  WindowsFilterRule loopback = Rule(true, kExempt, v6);
  loopback.loopback = true;
  rules->push_back(loopback);
  for (const std::string& address : addresses) {
    if (IsIpv6Address(address) == v6) {
      rules->push_back(ToPrefix(kExempt, v6, address, v6 ? 128 : 32));
    }
  }
  WindowsFilterRule dhcp = Rule(true, kExempt, v6);
  dhcp.protocol = kUdp;
  dhcp.remote_port = v6 ? kDhcpv6ServerPort : kDhcpServerPort;
  rules->push_back(dhcp);
}

template <typename Prefixes>
void PermitLocal(bool v6, const Prefixes& prefixes, std::vector<WindowsFilterRule>* rules) {
  for (const Prefix& local : prefixes) {
    rules->push_back(ToPrefix(kLocalNetwork, v6, local.address, local.length));
  }
}

// What the traffic filter lets out before the tunnel's device is let through: the hold's
// rules with the VPN server's addresses and every private range, which the tunnel's routes
// leave outside the tunnel on every system. IPv6 beyond the local network is held back for
// the tunnel's whole life: the Windows side routes no IPv6 into the tunnel.
std::vector<WindowsFilterRule> HoldBackRules(const std::vector<std::string>& exempt) {
  std::vector<WindowsFilterRule> rules;
  for (const bool v6 : {false, true}) {
    AddHoldRules(v6, exempt, &rules);
    if (v6) {
      PermitLocal(v6, kLinkLocal6, &rules);
      PermitLocal(v6, kPrivate6, &rules);
    } else {
      PermitLocal(v6, kLinkLocal4, &rules);
      PermitLocal(v6, kPrivate4, &rules);
    }
  }
  return rules;
}

// The kill switch's rules, the same as the Linux ruleset's (kill_switch_rules.h): the hold's
// rules with the servers' and services' addresses, the machine's own networks and the
// link-local ranges, and the tunnel's device once it is there (`device_luid`, 0: none yet).
std::vector<WindowsFilterRule> KillSwitchRules(const tesmir::helper::KillSwitchLists& lists,
                                               uint64_t device_luid) {
  std::vector<WindowsFilterRule> rules;
  for (const bool v6 : {false, true}) {
    AddHoldRules(v6, lists.addresses, &rules);
    if (v6) {
      PermitLocal(v6, kLinkLocal6, &rules);
    } else {
      PermitLocal(v6, kLinkLocal4, &rules);
    }
    for (const std::string& network : lists.local_networks) {
      const auto slash = network.find('/');
      if (IsIpv6Address(network.substr(0, slash)) == v6) {
        rules.push_back(ToPrefix(kLocalNetwork, v6, network.substr(0, slash),
                                 std::stoi(network.substr(slash + 1))));
      }
    }
    if (device_luid != 0) {
      WindowsFilterRule through_device = Rule(true, kExempt, v6);
      through_device.interface_luid = device_luid;
      rules.push_back(through_device);
    }
  }
  return rules;
}

// The kill switch's hold belongs to the process, as the Linux ruleset belongs to the machine:
// every WindowsTunNetwork of the process sees and changes the one hold, so the tunnel's
// network lets its device through the hold the kill switch's network put up. It stays until it
// is released or the process ends (a dynamic filter session).
struct ProcessHold {
  std::mutex mutex;  // leaf
  std::unique_ptr<WindowsFilterSession> session;
  std::optional<tesmir::helper::KillSwitchLists> lists;  // what it lets through
  uint64_t device_luid = 0;                              // the device it lets through; 0: none
};

ProcessHold& TheHold() {
  static ProcessHold hold;
  return hold;
}

class WindowsTunNetwork : public TunNetwork {
 public:
  explicit WindowsTunNetwork(std::unique_ptr<WindowsNetworkLayer> layer)
      : layer_(std::move(layer)) {}

  bool HasAdminRights(std::string* why) override {
    // TESMIR_TUNNEL_THROUGH_SERVICE=1: an elevated program leaves the network to the service
    // all the same. It gives up rights and gains none; the Wine tests, where every program
    // runs elevated, take the service's path with it.
    wchar_t through_service[2] = {};
    if (GetEnvironmentVariableW(L"TESMIR_TUNNEL_THROUGH_SERVICE", through_service, 2) == 1 &&
        through_service[0] == L'1') {
      if (why) *why = "the tunnel is left to the service (TESMIR_TUNNEL_THROUGH_SERVICE=1)";
      return false;
    }
    const bool elevated = layer_->IsElevated();
    if (!elevated && why) *why = "TUN mode needs administrator rights (run as administrator)";
    return elevated;
  }

  // tun2socks creates the device some time after it starts; the caller polls this.
  bool DeviceExists(const std::string& device) override {
    return IsSafeDeviceName(device) && layer_->InterfaceByAlias(device).has_value();
  }

  bool AddressDevice(const std::string& device, const std::string& address, int prefix_length,
                     std::string* error) override {
    if (!IsSafeDeviceName(device) || !IsDottedQuad(address)) {
      if (error) *error = "refusing a malformed device address";
      return false;
    }
    return Run("netsh",
               {"interface", "ip", "set", "address", "name=" + device, "source=static",
                "addr=" + address, "mask=" + MaskOf(prefix_length), "gateway=none"},
               error);
  }

  // Windows picks the default route by the route's metric plus its interface's.
  DefaultGateway FindDefaultGateway(const std::string& except_device) override {
    const auto except =
        IsSafeDeviceName(except_device) ? layer_->InterfaceByAlias(except_device) : std::nullopt;
    const auto interfaces = layer_->Interfaces();
    DefaultGateway best;
    unsigned long long best_metric = 0;
    for (const WindowsRoute& row : layer_->Ipv4Routes()) {
      if (row.prefix_length != 0 || row.next_hop == "0.0.0.0") continue;  // on-link: no gateway
      if (except && row.interface_luid == except->luid) continue;
      unsigned long long metric = row.metric;
      for (const auto& interface : interfaces) {
        if (interface.luid == row.interface_luid) metric += interface.ipv4_metric;
      }
      if (best.address.empty() || metric < best_metric) {
        best = {row.next_hop, std::to_string(row.interface_index)};
        best_metric = metric;
      }
    }
    return best;
  }

  // Two halves of the address space, as on Linux: more specific than any default route,
  // so a network card with a lower interface metric cannot win over the tunnel.
  std::vector<TunRoute> TunnelRoutes(const std::string& device, const std::string& next_hop,
                                     int metric) override {
    return {{"0.0.0.0", 1, next_hop, device, metric}, {"128.0.0.0", 1, next_hop, device, metric}};
  }

  // Ours by destination, mask, interface and next hop; not by metric, which Windows may
  // have changed since.
  bool RouteExists(const TunRoute& route) override {
    if (!ValidRoute(route, nullptr)) return false;
    std::optional<uint64_t> luid;
    if (!route.device.empty() && !IsIndex(route.device)) {
      const auto interface = layer_->InterfaceByAlias(route.device);
      if (!interface) return false;
      luid = interface->luid;
    }
    for (const WindowsRoute& row : layer_->Ipv4Routes()) {
      if (row.prefix_length != route.prefix_length || row.destination != route.destination ||
          row.next_hop != route.gateway) {
        continue;
      }
      if (luid && row.interface_luid != *luid) continue;
      if (IsIndex(route.device) &&
          row.interface_index != std::strtoul(route.device.c_str(), nullptr, 10)) {
        continue;
      }
      return true;
    }
    return false;
  }

  // Routes on an interface (name or index) go through netsh, others through route. Both
  // only for this boot ("store=active", no "-p"): a crash record never outlives them.
  bool AddRoute(const TunRoute& route, std::string* error) override {
    if (!ValidRoute(route, error)) return false;
    if (!route.device.empty()) {
      return Run("netsh",
                 {"interface", "ip", "add", "route", "prefix=" + Prefix(route),
                  "interface=" + route.device, "nexthop=" + route.gateway,
                  "metric=" + std::to_string(route.metric), "store=active"},
                 error);
    }
    return Run("route",
               {"ADD", route.destination, "MASK", MaskOf(route.prefix_length), route.gateway,
                "METRIC", std::to_string(route.metric)},
               error);
  }

  bool DeleteRoute(const TunRoute& route, std::string* error) override {
    if (!ValidRoute(route, error)) return false;
    if (!route.device.empty()) {
      return Run("netsh",
                 {"interface", "ip", "delete", "route", "prefix=" + Prefix(route),
                  "interface=" + route.device, "nexthop=" + route.gateway, "store=active"},
                 error);
    }
    return Run("route",
               {"DELETE", route.destination, "MASK", MaskOf(route.prefix_length), route.gateway},
               error);
  }

  bool OpenTrafficFilter(const std::vector<std::string>& exempt, std::string* error) override {
    filter_.reset();
    for (const std::string& address : exempt) {
      if (!IsIpAddress(address)) {
        if (error) *error = "refusing a malformed address for the traffic filter";
        return false;
      }
    }
    std::string why;
    auto session = layer_->OpenFilterSession(FilterPurpose::kTunnel, &why);
    for (const auto& rule : HoldBackRules(exempt)) {
      if (!session) break;
      // Whatever was added goes with the session.
      if (!session->Add(rule, &why)) session.reset();
    }
    if (!session) {
      // Never empty: an empty error means this system has no filter at all.
      if (error) *error = why.empty() ? "the traffic filter could not be set up" : why;
      return false;
    }
    filter_ = std::move(session);
    return true;
  }

  // The kill switch's hold lets the device through as well: Wintun may give a new device a
  // new LUID, so the hold is put up again for it.
  bool AllowThroughFilter(const std::string& device, std::string* error) override {
    ProcessHold& hold = TheHold();
    std::lock_guard lock(hold.mutex);
    if (!filter_ && !hold.session) return true;
    const auto interface =
        IsSafeDeviceName(device) ? layer_->InterfaceByAlias(device) : std::nullopt;
    if (!interface) {
      if (error) *error = device + " is not there to let through the traffic filter";
      return false;
    }
    for (const bool v6 : {false, true}) {
      WindowsFilterRule through_device = Rule(true, kExempt, v6);
      through_device.interface_luid = interface->luid;
      if (filter_ && !filter_->Add(through_device, error)) return false;
    }
    if (hold.session && hold.device_luid != interface->luid) {
      return PutUpHold(hold, *hold.lists, interface->luid, error);
    }
    return true;
  }

  void CloseTrafficFilter() override { filter_.reset(); }

  // A filter session of its own, kept for the process's life (the service's, or an elevated
  // program's) until ReleaseTraffic: not the tunnel's, so it holds through reconnects.
  bool HoldTraffic(const std::vector<std::string>& servers,
                   const std::vector<std::string>& services, std::string* error) override {
    auto networks = layer_->LocalNetworks();
    // The lists take at most this many; the first ones are the machine's main links.
    if (networks.size() > tesmir::helper::kMaxLocalNetworks) {
      networks.resize(tesmir::helper::kMaxLocalNetworks);
    }
    std::string why;
    const auto lists = tesmir::helper::CheckKillSwitchLists(servers, services, networks, &why);
    if (!lists) {
      if (error) *error = "refusing the kill switch's addresses: " + why;
      return false;
    }
    const auto device = layer_->InterfaceByAlias(std::string(tesmir::helper::kTunnelDevice));
    ProcessHold& hold = TheHold();
    std::lock_guard lock(hold.mutex);
    return PutUpHold(hold, *lists, device ? device->luid : 0, error);
  }

  bool ReleaseTraffic(std::string*) override {
    ProcessHold& hold = TheHold();
    std::lock_guard lock(hold.mutex);
    hold.session.reset();
    hold.lists.reset();
    hold.device_luid = 0;
    return true;
  }

  bool TrafficHeld() override {
    ProcessHold& hold = TheHold();
    std::lock_guard lock(hold.mutex);
    return hold.session != nullptr;
  }

  bool CanSetDeviceDns(std::string*) override { return true; }

  bool SetDeviceDns(const std::string& device, const std::vector<std::string>& servers,
                    std::string* error) override {
    if (!IsSafeDeviceName(device)) {
      if (error) *error = "refusing a malformed device name";
      return false;
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
      if (!IsDottedQuad(servers[i])) {
        if (error) *error = "refusing a malformed DNS server";
        return false;
      }
      const bool ok = i == 0 ? Run("netsh",
                                   {"interface", "ipv4", "set", "dns", "name=" + device, "static",
                                    servers[i], "primary", "validate=no"},
                                   error)
                             : Run("netsh",
                                   {"interface", "ipv4", "add", "dns", "name=" + device, servers[i],
                                    "index=" + std::to_string(i + 1), "validate=no"},
                                   error);
      if (!ok) return false;
    }
    return true;
  }

  bool ClearDeviceDns(const std::string& device, std::string* error) override {
    if (!IsSafeDeviceName(device)) return false;
    return Run("netsh", {"interface", "ipv4", "set", "dns", "name=" + device, "source=dhcp"},
               error);
  }

  // Routes added for this boot only die with it; the boot is told by its start time.
  std::string Scope() override { return "boot:" + std::to_string(layer_->BootTimeSeconds()); }

  bool SameScope(const std::string& recorded) override {
    if (recorded.rfind("boot:", 0) != 0) return false;
    const long long then = std::strtoll(recorded.c_str() + 5, nullptr, 10);
    return std::llabs(then - layer_->BootTimeSeconds()) <= kBootTimeSlackSeconds;
  }

 private:
  // The new hold stands before the old one goes, so nothing slips out in between; when it
  // cannot be put up, the old one stays.
  bool PutUpHold(ProcessHold& hold, const tesmir::helper::KillSwitchLists& lists,
                 uint64_t device_luid, std::string* error) {
    std::string why;
    auto session = layer_->OpenFilterSession(FilterPurpose::kKillSwitch, &why);
    for (const auto& rule : KillSwitchRules(lists, device_luid)) {
      if (!session) break;
      if (!session->Add(rule, &why)) session.reset();
    }
    if (!session) {
      if (error) *error = why.empty() ? "the kill switch's filter could not be put up" : why;
      return false;
    }
    hold.session = std::move(session);
    hold.lists = lists;
    hold.device_luid = device_luid;
    return true;
  }

  static std::string Prefix(const TunRoute& route) {
    return route.destination + "/" + std::to_string(route.prefix_length);
  }

  bool Run(const char* program, const std::vector<std::string>& arguments, std::string* error) {
    const ToolResult result = layer_->Run(program, arguments);
    if (result.started && !result.timed_out && result.exit_code == 0) return true;
    if (error) {
      std::string command = program;
      for (const auto& argument : arguments) command += " " + argument;
      std::string detail = result.started ? result.output : result.error;
      for (char& c : detail) {
        if (c == '\r' || c == '\n') c = ' ';
      }
      *error = command + " failed: " + (result.timed_out ? std::string("timed out") : detail);
    }
    return false;
  }

  std::unique_ptr<WindowsNetworkLayer> layer_;
  std::unique_ptr<WindowsFilterSession> filter_;  // while traffic is held back
};

}  // namespace

std::unique_ptr<TunNetwork> CreateWindowsTunNetwork(std::unique_ptr<WindowsNetworkLayer> layer) {
  return std::make_unique<WindowsTunNetwork>(std::move(layer));
}

std::unique_ptr<TunNetwork> CreateTunNetwork() {
  return CreateWindowsTunNetwork(CreateSystemNetworkLayer());
}

}  // namespace corvane::platform
