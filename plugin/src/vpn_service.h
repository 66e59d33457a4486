// The tunnel mode: the Xray core plus tun2socks, whose virtual device "corvane_tun"
// becomes the machine's default route, so that all traffic goes through the VPN server.
//
// A run, on its worker: check administrator rights; undo what a crashed earlier run left;
// add the counters, metrics listener, DNS and routing blocks to the configuration and write it to a
// private temporary file; start the core and wait until its SOCKS inbound accepts; start
// tun2socks and wait for the device; address it, route the VPN server and the two DNS
// servers through the previous gateway, make the device the default route, set its DNS
// servers. Every system change is undone in reverse order at Stop, after a failed step
// and when a child ends by itself; IsRunning turns false only once that is done.
//
// Without the rights to change the network itself (Linux: no CAP_NET_ADMIN), the run asks
// the privileged tunnel helper for the device, routes, DNS and hold instead, and tun2socks
// takes the device's descriptor the helper hands over; the core and tun2socks run as the
// user either way. The helper undoes its part the moment our connection to it closes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "delay_probe.h"
#include "mode_service.h"
#include "process_handle.h"
#include "start_outcome.h"
#include "traffic_meter.h"
#include "tun_network.h"
#include "tun_setup.h"
#include "tunnel_helper.h"

namespace corvane {

class VpnService : public ModeService {
 public:
  // Finds the core and tun2socks with the tunnel-mode searches; the real system network.
  VpnService();
  // Given executables (nothing: not found), network and change-record file.
  VpnService(std::optional<std::filesystem::path> xray,
             std::optional<std::filesystem::path> tun2socks,
             std::unique_ptr<platform::TunNetwork> network, std::filesystem::path record_path);
  ~VpnService() override;
  VpnService(const VpnService&) = delete;
  VpnService& operator=(const VpnService&) = delete;

  void RecoverFromCrash() override;
  bool Start(const std::string& config) override;
  void Stop() override;
  bool IsRunning() const override { return running_; }
  bool WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason) override;
  void CancelStart() override { outcome_.MarkFailed("the start was cancelled"); }
  void GetTrafficStats(int64_t& up, int64_t& down) override;
  // The tunnel mode measures no delay.
  int GetConnectedServerDelay(const std::string& /*url*/) override { return -1; }

  // The temporary configuration file of the current run; empty when there is none.
  std::filesystem::path temp_config_path() const;

  // Where the record of a run's system changes is kept.
  static std::filesystem::path DefaultRecordPath();

  std::string StartFailureCode() override { return outcome_.Code(); }

  // The line for the user (Persian: the home screen shows it) when the helper fails us, and
  // the code it travels with ("TUNNEL_HELPER_NOT_ALLOWED", ...).
  static std::string HelperFailureText(platform::HelperFailure failure);
  static std::string HelperFailureCode(platform::HelperFailure failure);

 private:
  void RunVpn();
  // Brings the tunnel up; false with a one-line `reason` when a step fails.
  bool BringUp(std::string* reason);
  // The system changes before the core starts: bypass routes and the hold, made here or,
  // without the rights, the whole tunnel through the helper.
  bool PrepareNetwork(bool direct, const std::vector<std::string>& server_addresses,
                      const std::vector<std::string>& resolvers, const platform::HelperSocks& socks,
                      std::string* reason);
  // The device's address, routes and DNS once tun2socks has made it (direct runs only).
  bool ConfigureDevice(const std::vector<std::string>& resolvers, std::string* reason);
  // Every address of the configuration's server; empty when there is none or it does not
  // resolve.
  std::vector<std::string> ResolveServer(const std::string& server);
  bool StartXrayProcess(const std::filesystem::path& config_path, std::string* reason);
  // tun2socks feeding the SOCKS inbound on `port`, with `login` where it asks for one.
  bool StartTun2SocksProcess(uint16_t port, const std::optional<SocksLogin>& login,
                             std::string* reason);
  // Polls until the core's SOCKS inbound accepts, the core ends or `timeout` passes.
  bool WaitForSocks(uint16_t port, std::chrono::milliseconds timeout);
  void StopProcesses();
  // Undoes the run: system changes, children, temporary file. Idempotent.
  void CleanUp();
  bool SleepWhileRunning(std::chrono::milliseconds duration);

  const std::optional<std::filesystem::path> xray_path_;
  const std::optional<std::filesystem::path> tun2socks_path_;
  std::unique_ptr<platform::TunNetwork> network_;
  TunSetup setup_;  // used by the run worker, and by Stop once the worker has ended

  std::atomic<bool> running_{false};
  std::thread run_thread_;
  std::string config_;
  StartOutcome outcome_;
  // Why the helper refused this run's tunnel (run worker only).
  platform::HelperFailure helper_failure_ = platform::HelperFailure::kNone;

  std::mutex wake_mutex_;  // leaf; only for the workers' interruptible sleeps
  std::condition_variable wake_;

  // This run's tunnel through the helper (null when the run changes the network itself).
  std::unique_ptr<platform::HelperTunnel> helper_tunnel_;

  ProcessHandle xray_process_;
  ProcessHandle tun2socks_process_;

  mutable std::mutex file_mutex_;  // leaf; guards temp_config_path_
  std::filesystem::path temp_config_path_;

  TrafficMeter meter_;
};

}  // namespace corvane
