// The tunnel mode: the Xray core plus tun2socks, whose virtual device becomes the default
// route. Not available yet: every start fails with "TUN mode not available".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "mode_service.h"

namespace corvane {

class VpnService : public ModeService {
 public:
  VpnService() = default;
  ~VpnService() override = default;

  bool Start(const std::string& config) override;
  void Stop() override;
  bool IsRunning() const override;
  bool WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason) override;
  void GetTrafficStats(int64_t& up, int64_t& down) override;
  int GetConnectedServerDelay(const std::string& url) override;
};

}  // namespace corvane
