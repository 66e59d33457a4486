/*
 * Owns one proxy-mode service and one tunnel-mode service, and routes each call to the mode of the
 * last start. Start stops any running service, checks the configuration, records the mode and only
 * then starts the chosen service. Stop, stats and waits use that remembered mode until the next
 * start.
 */
#include "v2ray_manager.h"

#include "core_config.h"
#include "eventlog/event_log.h"
#include "vpn_service.h"

namespace corvane {

using tesmir::eventlog::logEvent;

V2rayManager& V2rayManager::GetInstance() {
  // A function-local static, built once on first call.
  static V2rayManager instance(std::make_unique<ProxyService>(), std::make_unique<VpnService>());
  return instance;
}

V2rayManager::V2rayManager(std::unique_ptr<ProxyService> proxy_service,
                           std::unique_ptr<ModeService> vpn_service)
    : proxy_service_(std::move(proxy_service)), vpn_service_(std::move(vpn_service)) {}

V2rayManager::~V2rayManager() {
  // Stops the remembered service only when a run is still marked, before both services are
  // destroyed.
  if (running_.exchange(false)) Remembered().Stop();
  vpn_service_.reset();
  proxy_service_.reset();
}

ModeService& V2rayManager::Remembered() const {
  if (proxy_mode_) return *proxy_service_;
  return *vpn_service_;
}

bool V2rayManager::ValidateConfig(const std::string& config) { return IsBalanced(config); }

bool V2rayManager::Start(const std::string& config, bool proxy_only, std::string* reason) {
  // A new start always stops the previous run first, even when the new configuration is then
  // rejected.
  if (running_.exchange(false)) Remembered().Stop();
  start_reached_service_ = false;
  if (!ValidateConfig(config)) {
    logEvent("V2rayManager", "Invalid Xray configuration JSON");
    if (reason) *reason = "the configuration is not valid JSON";
    return false;
  }
  config_ = config;
  proxy_mode_ = proxy_only;
  if (!proxy_only) logEvent("V2rayManager", "Starting VPN mode with Tun2Socks...");
  // Marked running before the service starts, so a refused start still lets Stop reach the
  // service.
  running_ = true;
  start_reached_service_ = true;
  ModeService& service = Remembered();
  if (service.Start(config)) return true;
  // A service that refuses a start has already settled its outcome: fetch its reason.
  std::string why;
  // A zero timeout only collects the reason the service already recorded.
  service.WaitUntilServing(std::chrono::milliseconds(0), &why);
  if (reason) *reason = why.empty() ? "the service refused the start" : why;
  return false;
}

void V2rayManager::Stop() {
  if (!running_.exchange(false)) return;
  Remembered().Stop();
}

void V2rayManager::RecoverFromCrash() {
  proxy_service_->RecoverFromCrash();
  vpn_service_->RecoverFromCrash();
}

bool V2rayManager::WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason) {
  return Remembered().WaitUntilServing(timeout, reason);
}

bool V2rayManager::IsServiceRunning() const { return Remembered().IsRunning(); }

void V2rayManager::GetTrafficStats(int64_t& up, int64_t& down) {
  up = 0;
  down = 0;
  Remembered().GetTrafficStats(up, down);
}

int V2rayManager::GetServerDelay(const std::string& config, const std::string& url) {
  return proxy_service_->MeasureDelayStateless(config, url);
}

int V2rayManager::GetConnectedServerDelay(const std::string& url) {
  // In tunnel mode the answer is always -1, without asking either service.
  if (!proxy_mode_) return -1;
  return proxy_service_->GetServerDelay(url);
}

std::string V2rayManager::GetCoreVersion() {
  if (!proxy_service_) return "Unknown";
  return proxy_service_->GetCoreVersion();
}

}  // namespace corvane
