// The tunnel mode's system changes on Linux: routes, addresses and devices over rtnetlink in
// this process, DNS with systemd-resolved's "resolvectl", the kill switch with "nft".
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../system_tool.h"
#include "../tun_network.h"
#include "helper_protocol.h"
#include "kill_switch_rules.h"
#include "route_netlink.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kToolTimeout = 5s;
constexpr int kCapNetAdmin = 12;

// Runs `program` ("ip", "nft") with `arguments`; on failure `error` gets the command and what
// it printed.
bool RunNetworkTool(const char* program, const std::vector<std::string>& arguments,
                    std::string* error, std::string* output, const ToolDeadline* deadline) {
  const ToolResult result = RunTool(program, arguments, kToolTimeout, 1 << 20, deadline);
  if (output) *output = result.output;
  if (result.started && !result.timed_out && result.exit_code == 0) return true;
  if (error) {
    std::string command = program;
    for (const auto& argument : arguments) command += " " + argument;
    std::string detail = result.started ? result.output : result.error;
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    for (char& c : detail) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    *error = command + " failed: " + (result.timed_out ? "timed out" : detail);
  }
  return false;
}

bool IsV6(const TunRoute& route) { return IsIpv6Address(route.destination); }

// Two IP literals (or two empty texts) of the same address, however each is written.
bool SameAddress(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  unsigned char first[16] = {};
  unsigned char second[16] = {};
  const int family = IsIpv6Address(a) ? AF_INET6 : AF_INET;
  return ::inet_pton(family, a.c_str(), first) == 1 &&
         ::inet_pton(family, b.c_str(), second) == 1 && std::memcmp(first, second, 16) == 0;
}

bool ValidRoute(const TunRoute& route, std::string* error) {
  const bool v6 = IsV6(route);
  const bool destination = v6 || IsDottedQuad(route.destination);
  const bool gateway = route.gateway.empty()
                           ? !route.device.empty()
                           : (v6 ? IsIpv6Address(route.gateway) : IsDottedQuad(route.gateway));
  const bool ok = destination && gateway && route.prefix_length >= 0 &&
                  route.prefix_length <= (v6 ? 128 : 32) &&
                  (route.device.empty() || IsSafeDeviceName(route.device)) && route.metric >= 0;
  if (!ok && error) *error = "refusing a malformed route";
  return ok;
}

// The address part of a resolver entry: without a zone ("%eth0"); empty for loopback and
// link-local addresses, which never leave by a route of ours.
std::string ResolverAddress(std::string text) {
  text = text.substr(0, text.find('%'));
  if (!IsIpAddress(text)) return {};
  if (text.rfind("127.", 0) == 0 || text == "::1") return {};
  if (text.size() >= 4 && (text.rfind("fe8", 0) == 0 || text.rfind("fe9", 0) == 0 ||
                           text.rfind("fea", 0) == 0 || text.rfind("feb", 0) == 0)) {
    return {};
  }
  return text;
}

// Reads a whole small file; empty when it can't be read.
std::string ReadFile(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LinuxTunNetwork : public TunNetwork {
 public:
  // What counts is CAP_NET_ADMIN, which root normally has but may lack (in a container,
  // under a bounding set); the user id decides only where the capabilities can't be read.
  bool HasAdminRights(std::string* why) override {
    bool allowed = ::geteuid() == 0;
    // CapEff is a hexadecimal mask of the effective capabilities.
    std::istringstream status(ReadFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("CapEff:", 0) != 0) continue;
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      allowed = (mask & (1ULL << kCapNetAdmin)) != 0;
    }
    if (!allowed && why) *why = "TUN mode needs root or the CAP_NET_ADMIN capability";
    return allowed;
  }

  bool DeviceExists(const std::string& device) override {
    return IsSafeDeviceName(device) && ::if_nametoindex(device.c_str()) != 0;
  }

  bool AddressDevice(const std::string& device, const std::string& address, int prefix_length,
                     std::string* error) override {
    if (!IsSafeDeviceName(device) || !IsDottedQuad(address)) {
      if (error) *error = "refusing a malformed device address";
      return false;
    }
    return netlink::AddAddress(device, address, prefix_length, error) &&
           netlink::SetLinkUp(device, error);
  }

  DefaultGateway FindDefaultGateway(const std::string& except_device) override {
    return FindGateway(AF_INET, except_device);
  }

  DefaultGateway FindDefaultGateway6(const std::string& except_device) override {
    return FindGateway(AF_INET6, except_device);
  }

  ~LinuxTunNetwork() override { CloseBlockDevice(); }

  bool OpenBlockDevice(const std::string& device, std::string* error) override {
    CloseBlockDevice();
    if (!IsSafeDeviceName(device) || device.size() >= IFNAMSIZ) {
      if (error) *error = "refusing a malformed device name";
      return false;
    }
    // Close-on-exec: no child may keep the device alive after us.
    const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(request.ifr_name, device.c_str(), device.size());
    if (fd < 0 || ::ioctl(fd, TUNSETIFF, &request) != 0) {
      if (error) *error = "cannot create " + device + ": " + std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return false;
    }
    block_fd_ = fd;
    if (!netlink::SetLinkUp(device, error)) {
      CloseBlockDevice();
      return false;
    }
    return true;
  }

  void CloseBlockDevice() override {
    if (block_fd_ >= 0) ::close(block_fd_);
    block_fd_ = -1;
  }

  // /etc/resolv.conf's name servers and, where systemd-resolved runs, the servers of every
  // link it knows.
  std::vector<std::string> SystemDnsServers() override {
    std::vector<std::string> servers;
    auto add = [&servers](const std::string& text) {
      const std::string address = ResolverAddress(text);
      if (!address.empty() && std::find(servers.begin(), servers.end(), address) == servers.end()) {
        servers.push_back(address);
      }
    };
    std::istringstream conf(ReadFile("/etc/resolv.conf"));
    for (std::string line; std::getline(conf, line);) {
      std::istringstream words(line);
      std::string keyword, address;
      if (words >> keyword >> address && keyword == "nameserver") add(address);
    }
    std::string why;
    if (CanSetDeviceDns(&why)) {
      // "Link 2 (eth0): 192.168.1.1 fe80::1%2" and "Global: 9.9.9.9", one line each.
      const ToolResult result =
          RunTool("resolvectl", {"dns"}, kToolTimeout, 1 << 20, &tool_deadline());
      std::istringstream lines(result.output);
      for (std::string line; std::getline(lines, line);) {
        const auto colon =
            line.find("): ") != std::string::npos ? line.find("): ") + 1 : line.find(": ");
        if (colon == std::string::npos) continue;
        std::istringstream words(line.substr(colon + 1));
        for (std::string word; words >> word;) add(word);
      }
    }
    return servers;
  }

  // A default route of metric 1 loses to the metric-0 default routes Linux makes by
  // default, so the two halves of the address space are routed to the device as well:
  // being more specific, they win whatever the metrics.
  std::vector<TunRoute> TunnelRoutes6(const std::string& device, int metric) override {
    return {{"::", 1, "", device, metric}, {"8000::", 1, "", device, metric}};
  }

  std::vector<TunRoute> TunnelRoutes(const std::string& device, const std::string& next_hop,
                                     int metric) override {
    return {{"0.0.0.0", 0, next_hop, device, metric},
            {"0.0.0.0", 1, next_hop, device, metric},
            {"128.0.0.0", 1, next_hop, device, metric}};
  }

  bool RouteExists(const TunRoute& route) override {
    if (!ValidRoute(route, nullptr)) return false;
    const auto routes = netlink::MainTableRoutes(IsV6(route) ? AF_INET6 : AF_INET, nullptr);
    if (!routes) return false;
    for (const netlink::Route& found : *routes) {
      if (found.unicast && SameAddress(found.destination, route.destination) &&
          found.prefix_length == route.prefix_length && SameAddress(found.gateway, route.gateway) &&
          (route.device.empty() || found.device == route.device) && found.metric == route.metric) {
        return true;
      }
    }
    return false;
  }

  bool AddRoute(const TunRoute& route, std::string* error) override {
    return ValidRoute(route, error) &&
           netlink::AddRoute(route.destination, route.prefix_length, route.gateway, route.device,
                             route.metric, error);
  }

  bool DeleteRoute(const TunRoute& route, std::string* error) override {
    return ValidRoute(route, error) &&
           netlink::DeleteRoute(route.destination, route.prefix_length, route.gateway, route.device,
                                route.metric, error);
  }

  bool DeleteDevice(const std::string& device, std::string* error) override {
    if (!IsSafeDeviceName(device)) {
      if (error) *error = "refusing a malformed device name";
      return false;
    }
    return netlink::DeleteLink(device, error);
  }

  bool CanSetDeviceDns(std::string* why) override {
    struct stat info {};
    const bool resolved = ::stat("/run/systemd/resolve/io.systemd.Resolve", &info) == 0;
    if (resolved && !FindProgram("resolvectl").empty()) return true;
    if (why) *why = "systemd-resolved is not running";
    return false;
  }

  bool SetDeviceDns(const std::string& device, const std::vector<std::string>& servers,
                    std::string* error) override {
    std::vector<std::string> arguments{"dns", device};
    for (const auto& server : servers) {
      if (!IsIpAddress(server)) {
        if (error) *error = "refusing a malformed DNS server";
        return false;
      }
      arguments.push_back(server);
    }
    // "~." makes the device the way for every name, not only for names of its own domain.
    return RunResolvectl(arguments, error) && RunResolvectl({"domain", device, "~."}, error) &&
           RunResolvectl({"default-route", device, "true"}, error);
  }

  bool ClearDeviceDns(const std::string& device, std::string* error) override {
    return RunResolvectl({"revert", device}, error);
  }

  // The rules are built from checked literals only, and nft reads them as one transaction.
  bool HoldTraffic(const std::vector<std::string>& servers,
                   const std::vector<std::string>& services, std::string* error) override {
    std::string why;
    const auto rules = tesmir::helper::KillSwitchRuleset(servers, services, LocalNetworks(), &why);
    if (!rules) {
      if (error) *error = "refusing the kill switch's addresses: " + why;
      return false;
    }
    // Not bounded by a stop's deadline: the hold must not be cut short by a teardown.
    return RunNetworkTool("nft", {*rules}, error, nullptr, nullptr);
  }

  bool ReleaseTraffic(std::string* error) override {
    return RunNetworkTool("nft", {tesmir::helper::KillSwitchRemoval()}, error, nullptr, nullptr);
  }

  bool TrafficHeld() override {
    return RunNetworkTool("nft",
                          {"list", "table", "inet", std::string(tesmir::helper::kKillSwitchTable)},
                          nullptr, nullptr, nullptr);
  }

  // The boot and the network namespace: routes live in one namespace and die with a reboot.
  std::string Scope() override {
    std::string boot = ReadFile("/proc/sys/kernel/random/boot_id");
    while (!boot.empty() && (boot.back() == '\n' || boot.back() == ' ')) boot.pop_back();
    struct stat info {};
    const std::string netns = ::stat("/proc/self/ns/net", &info) == 0
                                  ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
                                  : "";
    return boot + "/" + netns;
  }

  bool SameScope(const std::string& recorded) override { return recorded == Scope(); }

 private:
  int block_fd_ = -1;

  DefaultGateway FindGateway(int family, const std::string& except_device) {
    const auto routes = netlink::MainTableRoutes(family, nullptr);
    if (!routes) return {};
    DefaultGateway best;
    long long best_metric = -1;
    for (const netlink::Route& route : *routes) {
      // A default route through a router: not one straight onto a device, over several
      // paths, or of another type (unreachable, ...).
      if (route.prefix_length != 0 || !route.unicast || !IsIpAddress(route.gateway) ||
          route.device == except_device) {
        continue;
      }
      if (best_metric < 0 || route.metric < best_metric) {
        best = {route.gateway, route.device};
        best_metric = route.metric;
      }
    }
    return best;
  }

  // The networks of this machine's own global addresses ("10.200.0.2/24"), but the tunnel's
  // devices' and loopback's: the local network the kill switch leaves reachable.
  std::vector<std::string> LocalNetworks() {
    const auto addresses = netlink::DeviceAddresses(nullptr);
    std::vector<std::string> networks;
    for (const auto& address : addresses ? *addresses : std::vector<netlink::DeviceAddress>{}) {
      if (!address.global || address.device == "lo" ||
          address.device == tesmir::helper::kTunnelDevice ||
          address.device == tesmir::helper::kHoldDevice) {
        continue;
      }
      networks.push_back(address.address + "/" + std::to_string(address.prefix_length));
    }
    // The builder takes at most this many; the first ones are the machine's main links.
    if (networks.size() > tesmir::helper::kMaxLocalNetworks) {
      networks.resize(tesmir::helper::kMaxLocalNetworks);
    }
    return networks;
  }

  bool RunResolvectl(const std::vector<std::string>& arguments, std::string* error) {
    if (!IsSafeDeviceName(arguments.at(1))) {
      if (error) *error = "refusing a malformed device name";
      return false;
    }
    const ToolResult result =
        RunTool("resolvectl", arguments, kToolTimeout, 1 << 20, &tool_deadline());
    if (result.started && !result.timed_out && result.exit_code == 0) return true;
    if (error) {
      std::string detail = result.started ? result.output : result.error;
      for (char& c : detail) {
        if (c == '\n' || c == '\r') c = ' ';
      }
      *error = "resolvectl " + arguments.at(0) + " failed: " + detail;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<TunNetwork> CreateTunNetwork() { return std::make_unique<LinuxTunNetwork>(); }

}  // namespace corvane::platform
