// The process-wide owner of the two ways of running the core: the tunnel mode (VpnService)
// and the system-proxy mode (ProxyService). It remembers which mode it started, so stop
// and the traffic figures go to the same service.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "mode_service.h"
#include "proxy_service.h"

namespace corvane {

class V2rayManager {
 public:
  // The one instance of the process, made on first use.
  static V2rayManager& GetInstance();

  // For tests and for hosts that bring their own services.
  V2rayManager(std::unique_ptr<ProxyService> proxy_service,
               std::unique_ptr<ModeService> vpn_service);
  ~V2rayManager();
  V2rayManager(const V2rayManager&) = delete;
  V2rayManager& operator=(const V2rayManager&) = delete;

  // True when the selected service accepted the start (its worker runs). On false,
  // `reason` (when given) gets one line for the user.
  bool Start(const std::string& config, bool proxy_only, std::string* reason = nullptr);
  void Stop();
  bool IsRunning() const { return running_; }

  // Waits, bounded, until the service of the last start serves or has failed.
  bool WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason);
  // After a failed start: the code of a failure the user can act on (see ModeService); none
  // when the last start was refused before it reached a service (an earlier run's stays out).
  std::string StartFailureCode() {
    return start_reached_service_ ? Remembered().StartFailureCode() : std::string();
  }
  // Undoes what runs of a program that died left changed (both modes).
  void RecoverFromCrash();
  // Ends a WaitUntilServing in progress at once (see ModeService::CancelStart).
  void CancelStart() { Remembered().CancelStart(); }
  // True while the service of the remembered mode still runs (false once it ended by itself).
  bool IsServiceRunning() const;

  void GetTrafficStats(int64_t& up, int64_t& down);
  int GetServerDelay(const std::string& config, const std::string& url);
  int GetConnectedServerDelay(const std::string& url);
  std::string GetCoreVersion();

  // The balance check of every start: an empty text passes.
  static bool ValidateConfig(const std::string& config);

 private:
  ModeService& Remembered() const;

  std::atomic<bool> running_{false};
  bool start_reached_service_ = false;  // the starting worker's only
  std::string config_;
  std::atomic<bool> proxy_mode_{false};
  std::unique_ptr<ProxyService> proxy_service_;
  std::unique_ptr<ModeService> vpn_service_;
};

}  // namespace corvane
