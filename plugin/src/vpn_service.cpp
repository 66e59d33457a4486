#include "vpn_service.h"

#include <iostream>

namespace corvane {

bool VpnService::Start(const std::string& /*config*/) {
  std::cerr << "TUN mode not available" << std::endl;
  return false;
}

void VpnService::Stop() {}

bool VpnService::IsRunning() const { return false; }

bool VpnService::WaitUntilServing(std::chrono::milliseconds /*timeout*/, std::string* reason) {
  if (reason) *reason = "TUN mode not available";
  return false;
}

void VpnService::GetTrafficStats(int64_t& up, int64_t& down) {
  up = 0;
  down = 0;
}

int VpnService::GetConnectedServerDelay(const std::string& /*url*/) { return -1; }

}  // namespace corvane
