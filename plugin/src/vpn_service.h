// The tunnel mode: the Xray core plus tun2socks, whose virtual device "corvane_tun"
// becomes the machine's default route, so that all traffic goes through the VPN server.
//
// A run, on its worker (CoreRunner), as a table of steps: read the configuration; resolve
// the VPN server's name; prepare the network (routes that keep the server's addresses on
// the previous gateway and the hold on everything else); write the configuration with the
// counters, metrics listener, DNS and routing blocks to a private file; start the core;
// start tun2socks; wait for its device, address it, make it the default route and set its
// DNS servers; wait until the core's SOCKS inbound accepts. One teardown undoes the steps
// begun so far, newest first, after a failed step, at Stop and when a child ends by itself;
// IsRunning turns false only once that is done.
//
// Without the rights to change the network itself (Linux: no CAP_NET_ADMIN), the run asks
// the privileged tunnel helper for the device, routes, DNS and hold instead, and tun2socks
// takes the device's descriptor the helper hands over; the core and tun2socks run as the
// user either way. The helper undoes its part the moment our connection to it closes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_config.h"
#include "core_runner.h"
#include "delay_probe.h"
#include "process_handle.h"
#include "tun_network.h"
#include "tun_setup.h"
#include "tunnel_helper.h"

namespace corvane {

class VpnService : public CoreRunner {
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
  // Bounds the whole stop, the worker's step in progress included.
  void Stop() override;
  // The tunnel mode measures no delay.
  int GetConnectedServerDelay(const std::string& /*url*/) override { return -1; }

  // Where the record of a run's system changes is kept.
  static std::filesystem::path DefaultRecordPath();

  // The line for the user (Persian: the home screen shows it) when the helper fails us, and
  // the code it travels with ("TUNNEL_HELPER_NOT_ALLOWED", ...).
  static std::string HelperFailureText(platform::HelperFailure failure);
  static std::string HelperFailureCode(platform::HelperFailure failure);

 private:
  // What the steps of one bring-up hand on to each other (the run worker's).
  struct Plan {
    std::chrono::steady_clock::time_point started;
    bool direct = false;                // the run changes the network itself (else the helper does)
    const std::string* text = nullptr;  // the configuration as given
    std::optional<CoreConfig> config;
    std::string server;
    std::vector<std::string> server_addresses;
    std::optional<LocalInbound> socks;
    uint16_t port = 0;
    std::optional<SocksLogin> login;
    std::vector<std::string> resolvers;
    bool socks_ready = false;  // the core's SOCKS inbound accepts
  };
  // One step of the bring-up: what it does (false with why) and what undoes it (none: its
  // changes are undone with an earlier step's).
  struct Step {
    const char* name;
    bool (VpnService::*run)(StepError* error);
    void (VpnService::*undo)();
  };
  static const Step kSteps[];

  bool CanStart(const std::string& config, std::string* reason) override;
  // Runs the steps in order; the first that fails ends the bring-up with one log line.
  bool BringUp(const std::string& config, StepError* error) override;
  std::string FailureCode() override { return HelperFailureCode(helper_failure_); }
  const char* EndedChild() override;
  // Undoes the steps begun so far, newest first.
  void TearDown() override;

  // The steps, in the order of kSteps.
  bool ReadConfiguration(StepError* error);
  bool ResolveServer(StepError* error);
  // The system changes made while the core starts: bypass routes and the hold, made here
  // or, without the rights, the whole tunnel through the helper.
  bool PrepareNetwork(StepError* error);
  void UndoNetwork();
  // The configuration's edits for the tunnel, written to a private file of the run.
  bool WriteConfiguration(StepError* error);
  bool StartTheCore(StepError* error);
  // tun2socks feeding the core's SOCKS inbound, with the run's login where it asks for one.
  bool StartTun2Socks(StepError* error);
  void EndTun2Socks() { tun2socks_process_.Close(); }
  bool ConfigureDevice(StepError* error);
  // The device's address, routes and DNS once tun2socks has made it (direct runs only);
  // the routes go in once the core serves.
  bool AddressAndRouteDevice(StepError* error);
  // Until the core's SOCKS inbound accepts (at once when it did already).
  bool WaitUntilTheCoreServes(StepError* error);

  // True while this run starts tun2socks itself (not the helper).
  bool OwnTun2Socks() const { return !helper_tunnel_ || !helper_tunnel_->RunsTun2Socks(); }

  const std::optional<std::filesystem::path> tun2socks_path_;
  std::unique_ptr<platform::TunNetwork> network_;
  TunSetup setup_;  // used by the run worker, and by Stop once the worker has ended

  // Run worker only, and Stop's once the worker has ended.
  Plan plan_;
  std::size_t steps_begun_ = 0;
  // Why the helper refused this run's tunnel.
  platform::HelperFailure helper_failure_ = platform::HelperFailure::kNone;
  // This run's tunnel through the helper (null when the run changes the network itself).
  std::unique_ptr<platform::HelperTunnel> helper_tunnel_;
  ProcessHandle tun2socks_process_;
};

}  // namespace corvane
