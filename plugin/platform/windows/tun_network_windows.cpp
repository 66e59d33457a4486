// The tunnel mode's system changes on Windows: netsh and route run directly with argument
// lists (never through cmd), the routing table read through the IP helper API (never from
// ipconfig's localised text).
#ifndef NOMINMAX
#define NOMINMAX
#endif
// The order matters: winsock2 before windows.h, the IP helper headers last.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <windows.h>

#include <iphlpapi.h>

#include <netioapi.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "../system_tool.h"
#include "../tun_network.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kToolTimeout = 10s;
// How far two readings of the boot time may differ and still mean the same boot.
constexpr long long kBootTimeSlackSeconds = 120;

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

bool Run(const char* program, const std::vector<std::string>& arguments, std::string* error) {
  const ToolResult result = RunTool(program, arguments, kToolTimeout);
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

bool LuidOf(const std::string& alias, NET_LUID* luid) {
  return IsSafeDeviceName(alias) &&
         ::ConvertInterfaceAliasToLuid(Wide(alias).c_str(), luid) == NO_ERROR;
}

std::string Dotted(const SOCKADDR_INET& address) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.Ipv4.sin_addr, text, sizeof text);
  return text;
}

// Calls `visit` with every IPv4 route of the main table.
template <typename Visit>
void ForEachRoute(Visit visit) {
  PMIB_IPFORWARD_TABLE2 table = nullptr;
  if (::GetIpForwardTable2(AF_INET, &table) != NO_ERROR) return;
  for (ULONG i = 0; i < table->NumEntries; ++i) visit(table->Table[i]);
  ::FreeMibTable(table);
}

// The IPv4 metric of each interface, by LUID (GetAdaptersAddresses: every Windows, and Wine).
std::vector<std::pair<ULONG64, ULONG>> InterfaceMetrics() {
  std::vector<std::pair<ULONG64, ULONG>> metrics;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 3 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.resize(size);
    status =
        ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                               reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
  }
  if (status != NO_ERROR) return metrics;
  for (auto* adapter = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); adapter;
       adapter = adapter->Next) {
    metrics.emplace_back(adapter->Luid.Value, adapter->Ipv4Metric);
  }
  return metrics;
}

// A route's metric as Windows weighs it: the route's own plus its interface's.
unsigned long long EffectiveMetric(const MIB_IPFORWARD_ROW2& row,
                                   const std::vector<std::pair<ULONG64, ULONG>>& interfaces) {
  unsigned long long metric = row.Metric;
  for (const auto& [luid, interface_metric] : interfaces) {
    if (luid == row.InterfaceLuid.Value) metric += interface_metric;
  }
  return metric;
}

bool Matches(const MIB_IPFORWARD_ROW2& row, const TunRoute& route) {
  if (row.DestinationPrefix.PrefixLength != route.prefix_length ||
      Dotted(row.DestinationPrefix.Prefix) != route.destination ||
      Dotted(row.NextHop) != route.gateway || row.Metric != static_cast<ULONG>(route.metric)) {
    return false;
  }
  if (route.device.empty()) return true;
  if (IsIndex(route.device))
    return row.InterfaceIndex == std::strtoul(route.device.c_str(), nullptr, 10);
  NET_LUID luid{};
  return LuidOf(route.device, &luid) && luid.Value == row.InterfaceLuid.Value;
}

long long BootTimeSeconds() {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return now - static_cast<long long>(::GetTickCount64() / 1000);
}

class WindowsTunNetwork : public TunNetwork {
 public:
  bool HasAdminRights(std::string* why) override {
    bool elevated = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      TOKEN_ELEVATION elevation{};
      DWORD size = 0;
      if (::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
        elevated = elevation.TokenIsElevated != 0;
      }
      ::CloseHandle(token);
    }
    if (!elevated && why) *why = "TUN mode needs administrator rights (run as administrator)";
    return elevated;
  }

  bool DeviceExists(const std::string& device) override {
    NET_LUID luid{};
    return LuidOf(device, &luid);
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

  DefaultGateway FindDefaultGateway(const std::string& except_device) override {
    NET_LUID except{};
    const bool has_except = LuidOf(except_device, &except);
    const auto interfaces = InterfaceMetrics();
    DefaultGateway best;
    unsigned long long best_metric = 0;
    ForEachRoute([&](const MIB_IPFORWARD_ROW2& row) {
      if (row.DestinationPrefix.PrefixLength != 0) return;
      if (has_except && row.InterfaceLuid.Value == except.Value) return;
      const std::string gateway = Dotted(row.NextHop);
      if (gateway == "0.0.0.0") return;  // on-link default: no gateway to keep
      const unsigned long long metric = EffectiveMetric(row, interfaces);
      if (best.address.empty() || metric < best_metric) {
        best = {gateway, std::to_string(row.InterfaceIndex)};
        best_metric = metric;
      }
    });
    return best;
  }

  // Windows weighs the interface metric in, and the device's own is low: the one default
  // route is enough.
  std::vector<TunRoute> TunnelRoutes(const std::string& device, const std::string& next_hop,
                                     int metric) override {
    return {{"0.0.0.0", 0, next_hop, device, metric}};
  }

  bool RouteExists(const TunRoute& route) override {
    if (!ValidRoute(route, nullptr)) return false;
    bool found = false;
    ForEachRoute([&](const MIB_IPFORWARD_ROW2& row) { found = found || Matches(row, route); });
    return found;
  }

  // Routes on a named device go through netsh, others through route with the interface
  // index. Both only for this boot ("store=active", no "-p"): a crash record never
  // outlives them.
  bool AddRoute(const TunRoute& route, std::string* error) override {
    if (!ValidRoute(route, error)) return false;
    if (!route.device.empty() && !IsIndex(route.device)) {
      return Run("netsh",
                 {"interface", "ip", "add", "route",
                  "prefix=" + route.destination + "/" + std::to_string(route.prefix_length),
                  "interface=" + route.device, "nexthop=" + route.gateway,
                  "metric=" + std::to_string(route.metric), "store=active"},
                 error);
    }
    std::vector<std::string> arguments{
        "ADD",    route.destination,           "MASK", MaskOf(route.prefix_length), route.gateway,
        "METRIC", std::to_string(route.metric)};
    if (IsIndex(route.device)) {
      arguments.push_back("IF");
      arguments.push_back(route.device);
    }
    return Run("route", arguments, error);
  }

  bool DeleteRoute(const TunRoute& route, std::string* error) override {
    if (!ValidRoute(route, error)) return false;
    if (!route.device.empty() && !IsIndex(route.device)) {
      return Run("netsh",
                 {"interface", "ip", "delete", "route",
                  "prefix=" + route.destination + "/" + std::to_string(route.prefix_length),
                  "interface=" + route.device, "nexthop=" + route.gateway, "store=active"},
                 error);
    }
    return Run("route",
               {"DELETE", route.destination, "MASK", MaskOf(route.prefix_length), route.gateway},
               error);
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
  std::string Scope() override { return "boot:" + std::to_string(BootTimeSeconds()); }

  bool SameScope(const std::string& recorded) override {
    if (recorded.rfind("boot:", 0) != 0) return false;
    const long long then = std::strtoll(recorded.c_str() + 5, nullptr, 10);
    return std::llabs(then - BootTimeSeconds()) <= kBootTimeSlackSeconds;
  }
};

}  // namespace

std::unique_ptr<TunNetwork> CreateTunNetwork() { return std::make_unique<WindowsTunNetwork>(); }

}  // namespace corvane::platform
