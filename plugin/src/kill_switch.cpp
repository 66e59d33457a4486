#include "kill_switch.h"

#include "tunnel_helper.h"

namespace corvane {

KillSwitch::KillSwitch(std::unique_ptr<platform::TunNetwork> network)
    : network_(std::move(network)) {}

bool KillSwitch::Hold(const std::vector<std::string>& servers,
                      const std::vector<std::string>& services, std::string* error) {
  if (Direct()) return network_->HoldTraffic(servers, services, error);
  return platform::HelperHoldTraffic(servers, services, error);
}

bool KillSwitch::Release(std::string* error) {
  if (Direct()) return network_->ReleaseTraffic(error);
  return platform::HelperReleaseTraffic(error);
}

bool KillSwitch::Held() {
  if (Direct()) return network_->TrafficHeld();
  std::string detail;
  // No helper answers, and without the rights nothing else can look: none is known.
  return platform::HelperTrafficHeld(&detail).value_or(false);
}

}  // namespace corvane
