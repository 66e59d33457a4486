#include "kill_switch.h"

#include "held_server_addresses.h"
#include "tunnel_helper.h"

namespace corvane {

KillSwitch::KillSwitch(std::unique_ptr<platform::TunNetwork> network)
    : network_(std::move(network)) {}

bool KillSwitch::Hold(const std::string& server_name, const std::vector<std::string>& servers,
                      const std::vector<std::string>& services, std::string* error) {
  const bool held = Direct() ? network_->HoldTraffic(servers, services, error)
                             : platform::HelperHoldTraffic(servers, services, error);
  if (held) held_server::Remember(server_name, servers);
  return held;
}

bool KillSwitch::Release(std::string* error) {
  const bool released =
      Direct() ? network_->ReleaseTraffic(error) : platform::HelperReleaseTraffic(error);
  if (released) held_server::Forget();
  return released;
}

bool KillSwitch::Held() {
  if (Direct()) return network_->TrafficHeld();
  std::string detail;
  // No helper answers, and without the rights nothing else can look: none is known.
  return platform::HelperTrafficHeld(&detail).value_or(false);
}

}  // namespace corvane
