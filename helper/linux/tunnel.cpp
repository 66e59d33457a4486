#include "tunnel.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include "tun_device.h"

namespace tesmir::helper {
namespace {

using namespace std::chrono_literals;

// The shape the protocol checks requests against is the one the change record builds.
static_assert(kTunnelDevice == std::string_view(corvane::TunSetup::kDevice));
static_assert(kHoldDevice == std::string_view(corvane::TunSetup::kBlockDevice));

constexpr auto kRouteWait = 500ms;

}  // namespace

Tunnel::Tunnel(corvane::platform::TunNetwork& network, std::filesystem::path record, Log log)
    : network_(network), setup_(network, std::move(record), log), log_(std::move(log)) {}

void Tunnel::Recover() { setup_.RecoverFromCrash(); }

bool Tunnel::Open(const Request& request, std::string* error) {
  Close();
  changed_ = true;
  // The system's own DNS servers go into the tunnel too (unless one is the VPN server).
  std::vector<std::string> resolvers;
  for (const auto& resolver : network_.SystemDnsServers()) {
    if (std::find(request.servers.begin(), request.servers.end(), resolver) ==
        request.servers.end()) {
      resolvers.push_back(resolver);
    }
  }
  std::string warning;
  struct Step {
    const char* name;
    std::function<bool(std::string*)> run;
  };
  const Step steps[] = {
      {"bypass routes", [&](std::string* e) { return setup_.AddBypassRoutes(request.servers, e); }},
      {"hold",
       [&](std::string* e) {
         return setup_.BlockOutsideTraffic(request.servers, resolvers, &warning, e);
       }},
      {"device",
       [&](std::string* e) {
         device_fd_ = CreateTunDevice(std::string(kTunnelDevice), kTunnelMtu, e);
         return device_fd_ >= 0;
       }},
      {"address", [&](std::string* e) { return setup_.AddressDevice(e); }},
      {"tunnel routes",
       [&](std::string* e) { return setup_.AddTunnelRoutes(resolvers, kRouteWait, e); }},
      {"dns", [&](std::string* e) { return setup_.SetDns(request.dns_servers, &warning, e); }},
  };
  for (const Step& step : steps) {
    std::string why;
    const bool done = step.run(&why);
    if (!warning.empty()) log_("WARNING - " + warning);
    warning.clear();
    if (!done) {
      *error = std::string(step.name) + ": " + why;
      log_("Opening the tunnel failed at " + *error);
      Close();
      return false;
    }
  }
  return true;
}

void Tunnel::Close() {
  if (!changed_) return;
  changed_ = false;
  // The device first: the moment it goes, the hold's routes take over; then the routes, the
  // DNS setting and the hold, newest first. A client's copy of the descriptor would keep the
  // device alive, so it is deleted rather than only let go.
  if (device_fd_ >= 0) ::close(device_fd_);
  device_fd_ = -1;
  const std::string device(kTunnelDevice);
  std::string error;
  if (network_.DeviceExists(device) && !network_.DeleteDevice(device, &error)) {
    log_("WARNING - " + error);
  }
  setup_.TearDown();
}

}  // namespace tesmir::helper
