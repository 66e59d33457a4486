#include "vpn_service.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "core_config.h"
#include "delay_probe.h"
#include "eventlog/event_log.h"
#include "executable_search.h"
#include "held_server_addresses.h"
#include "network.h"
#include "pipe_reader.h"
#include "private_folder.h"
#include "quoted_path.h"

namespace corvane {

using tesmir::eventlog::logEvent;
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Upper bounds of the polled waits: the device, the route.
constexpr auto kDeviceWait = 2000ms;
constexpr auto kRouteWait = 500ms;
// The core's SOCKS inbound must accept by then, counted from the start of the set-up.
constexpr auto kServeDeadline = 8s;
constexpr auto kDeviceGoneWait = 1000ms;
// The whole of a stop: the step in progress, the children, the device, the teardown.
constexpr auto kStopBound = 1500ms;
// Where tun2socks is pointed when the configuration names no SOCKS inbound.
constexpr uint16_t kDefaultSocksPort = 10808;
const char* const kTun2SocksTuning[] = {"--mtu", "65520", "--tcp-auto-tuning"};
const char* const kTun2SocksNotStarted = "tun2socks could not be started";

std::optional<std::filesystem::path> FindTunExecutable(const std::string& name) {
  return FindExecutable(TunCandidateFolders(SearchPlaces::OfThisProcess()), name);
}

}  // namespace

std::string VpnService::HelperFailureText(platform::HelperFailure failure) {
  switch (failure) {
    case platform::HelperFailure::kNotAllowed:
      return "اجازهٔ ساختن تونل را ندارید؛ از مدیر سیستم بخواهید شما را به گروه tesmir-vpn اضافه "
             "کند.";
    case platform::HelperFailure::kBusy:
      return "تونل کاربر دیگری روی این رایانه باز است؛ پس از قطع آن دوباره وصل شوید.";
    case platform::HelperFailure::kFailed:
      return "سرویس تونل تسمیر نتوانست تونل را بسازد؛ دوباره تلاش کنید.";
    case platform::HelperFailure::kUnavailable:
    case platform::HelperFailure::kNone:
      break;
  }
  return "سرویس تونل تسمیر در دسترس نیست؛ بستهٔ tesmir-vpn را دوباره نصب کنید.";
}

std::string VpnService::HelperFailureCode(platform::HelperFailure failure) {
  switch (failure) {
    case platform::HelperFailure::kNone:
      return {};
    case platform::HelperFailure::kNotAllowed:
      return "TUNNEL_HELPER_NOT_ALLOWED";
    case platform::HelperFailure::kBusy:
      return "TUNNEL_HELPER_BUSY";
    case platform::HelperFailure::kFailed:
      return "TUNNEL_HELPER_FAILED";
    case platform::HelperFailure::kUnavailable:
      break;
  }
  return "TUNNEL_HELPER_UNAVAILABLE";
}

std::filesystem::path VpnService::DefaultRecordPath() {
  return platform::TunnelRecordDirectory() / "tun_changes.record";
}

VpnService::VpnService()
    : VpnService(FindTunExecutable("xray"), FindTunExecutable("tun2socks"),
                 platform::CreateTunNetwork(), DefaultRecordPath()) {}

VpnService::VpnService(std::optional<std::filesystem::path> xray,
                       std::optional<std::filesystem::path> tun2socks,
                       std::unique_ptr<platform::TunNetwork> network,
                       std::filesystem::path record_path)
    : CoreRunner("VpnService", xray),
      tun2socks_path_(std::move(tun2socks)),
      network_(std::move(network)),
      setup_(*network_, std::move(record_path),
             [](const std::string& line) { logEvent("TunSetup", line); }) {
  if (xray) {
    logEvent("VpnService", "Found Xray executable at: " + QuotedPath(*xray));
  } else {
    logEvent("VpnService", "WARNING - Xray executable not found!");
  }
  if (tun2socks_path_) {
    logEvent("VpnService", "Found Tun2Socks executable at: " + QuotedPath(*tun2socks_path_));
  } else {
    logEvent("VpnService", "WARNING - Tun2Socks executable not found!");
  }
}

VpnService::~VpnService() { Stop(); }

void VpnService::RecoverFromCrash() {
  // Without the rights nothing can be undone; the record waits for a start that has them.
  if (!network_->HasAdminRights(nullptr)) return;
  setup_.RecoverFromCrash();
}

// The bring-up, in order. The core goes first: it takes longest to come up, and the network
// is made meanwhile. Each step's undo goes newest first at the teardown; the device's own
// changes are on the setup's record, undone with the network's after tun2socks (while the
// device goes with tun2socks, the hold still keeps everything back).
const VpnService::Step VpnService::kSteps[] = {
    {"read the configuration", &VpnService::ReadConfiguration, nullptr},
    {"resolve the VPN server", &VpnService::ResolveServer, nullptr},
    {"write the configuration", &VpnService::WriteConfiguration, &VpnService::DropConfigFile},
    {"start the core", &VpnService::StartTheCore, &VpnService::EndCore},
    {"prepare the network", &VpnService::PrepareNetwork, &VpnService::UndoNetwork},
    {"start tun2socks", &VpnService::StartTun2Socks, &VpnService::EndTun2Socks},
    {"configure the device", &VpnService::ConfigureDevice, nullptr},
    {"wait for the core", &VpnService::WaitUntilTheCoreServes, nullptr},
};

bool VpnService::CanStart(const std::string& /*config*/, std::string* reason) {
  network_->tool_deadline().Clear();
  if (tun2socks_path_) return true;
  logEvent("VpnService", "Tun2Socks executable not found.");
  *reason = "the tun2socks executable was not found";
  return false;
}

bool VpnService::BringUp(const std::string& config, StepError* error) {
  plan_ = {};
  plan_.started = Clock::now();
  helper_failure_ = platform::HelperFailure::kNone;
  // With the rights the run changes the network itself; without, the helper does.
  plan_.direct = network_->HasAdminRights(nullptr);
  if (plan_.direct) setup_.RecoverFromCrash();
  plan_.text = &config;
  for (const Step& step : kSteps) {
    // Begun is enough for its undo: a step that fails halfway may have changed something.
    ++steps_begun_;
    if ((this->*step.run)(error)) continue;
    logEvent("VpnService", std::string(step.name) + " failed: " + error->ForLog());
    return false;
  }
  return true;
}

void VpnService::TearDown() {
  while (steps_begun_ > 0) {
    const Step& step = kSteps[--steps_begun_];
    if (step.undo) (this->*step.undo)();
  }
  plan_ = {};
}

const char* VpnService::EndedChild() {
  if (OwnTun2Socks() && !tun2socks_process_.IsRunning()) {
    return "Tun2Socks process exited unexpectedly";
  }
  if (helper_tunnel_ && !helper_tunnel_->HelperAlive()) {
    return "The tunnel helper ended; its tunnel is gone";
  }
  return nullptr;
}

void VpnService::Stop() {
  // However the system's tools behave (a tool that hangs waits out its own time-out), the
  // whole stop, the worker's step in progress included, ends within the bound; what could
  // not be undone by then stays on record for the next start.
  network_->tool_deadline().Set(Clock::now() + kStopBound);
  CoreRunner::Stop();
  network_->tool_deadline().Clear();
}

bool VpnService::ReadConfiguration(StepError* error) {
  plan_.config = CoreConfig::Parse(*plan_.text, &error->reason);
  if (!plan_.config) return false;
  plan_.server = plan_.config->ServerAddress();
  plan_.socks = plan_.config->SocksInbound();
  plan_.port = plan_.socks ? plan_.socks->port : kDefaultSocksPort;
  if (!plan_.socks) {
    logEvent("VpnService",
             "WARNING - Could not find SOCKS inbound in config, using default "
             "port " +
                 std::to_string(plan_.port));
  }
  // Only this run's tun2socks may use the SOCKS inbound: it asks for a user name and
  // password made for this run, which tun2socks reads from a private file (a helper that
  // runs tun2socks itself is given them with the port).
  if (plan_.socks) plan_.login = RandomSocksLogin();
  return true;
}

// The server's name is resolved once, now, while the system's resolver is still reached
// the usual way; only its addresses keep the way they had before the tunnel.
bool VpnService::ResolveServer(StepError* error) {
  if (plan_.server.empty()) {
    error->reason = "the configuration names no VPN server";
    return false;
  }
  logEvent("VpnService", "Extracting server address: " + plan_.server);
  // Under the kill switch's hold DNS outside the tunnel is dropped: the addresses the hold was
  // put up with are the server's.
  plan_.server_addresses = held_server::AddressesOf(plan_.server);
  if (plan_.server_addresses.empty()) {
    plan_.server_addresses = platform::ResolveAllAddresses(plan_.server);
  }
  if (plan_.server_addresses.empty()) {
    error->reason = "the VPN server's name could not be resolved";
    return false;
  }
  std::string list;
  for (const auto& address : plan_.server_addresses) list += (list.empty() ? "" : ", ") + address;
  logEvent("VpnService", "Resolved server to IP: " + list);
  // The system's own DNS servers go into the tunnel with everything else, even where the
  // local network's route would carry them past it (the helper finds them itself).
  if (!plan_.direct) return true;
  for (const auto& resolver : network_->SystemDnsServers()) {
    if (std::find(plan_.server_addresses.begin(), plan_.server_addresses.end(), resolver) ==
        plan_.server_addresses.end()) {
      plan_.resolvers.push_back(resolver);
    }
  }
  return true;
}

bool VpnService::PrepareNetwork(StepError* error) {
  if (!plan_.direct) {
    logEvent("VpnService",
             "no rights to change the network; asking the tunnel helper for the tunnel");
    const platform::HelperSocks socks{plan_.port, plan_.login ? plan_.login->user : std::string(),
                                      plan_.login ? plan_.login->password : std::string()};
    platform::HelperFailure failure = platform::HelperFailure::kNone;
    helper_tunnel_ = platform::OpenHelperTunnel(plan_.server_addresses, TunSetup::DnsServers(),
                                                socks, &failure, &error->detail);
    if (helper_tunnel_) return true;
    helper_failure_ = failure;
    error->reason = HelperFailureText(failure);
    return false;
  }
  if (!setup_.AddBypassRoutes(plan_.server_addresses, &error->reason)) return false;
  std::string warning;
  // From here until Stop nothing but the server's traffic leaves by the bare link.
  if (!setup_.BlockOutsideTraffic(plan_.server_addresses, plan_.resolvers, &warning,
                                  &error->reason)) {
    return false;
  }
  if (!warning.empty()) logEvent("VpnService", "WARNING - " + warning);
  return true;
}

void VpnService::UndoNetwork() {
  if (helper_tunnel_) {
    // The helper undoes its part (device, routes, DNS, hold) before it answers.
    std::string error;
    if (!helper_tunnel_->Close(&error)) logEvent("VpnService", "WARNING - " + error);
    helper_tunnel_.reset();
  }
  // The device goes when tun2socks has ended; wait for that, so that a new run (or the
  // caller) never meets the old device.
  const auto deadline =
      Clock::now() +
      std::min<std::chrono::milliseconds>(
          kDeviceGoneWait, network_->tool_deadline().Left().value_or(kDeviceGoneWait));
  while (network_->DeviceExists(TunSetup::kDevice) && Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  setup_.TearDown();
}

bool VpnService::WriteConfiguration(StepError* error) {
  CoreConfig& config = *plan_.config;
  if (plan_.login) {
    config.RequireSocksPassword(plan_.socks->tag, plan_.login->user, plan_.login->password);
  }
  config.RouteForTunnel(plan_.server, plan_.server_addresses);
  config.KeepNoAccessLog();
  // The counters' socket goes in the record's private folder, on record.
  const auto socket_place = [&]() -> std::optional<std::string> {
    const std::string name =
        "metrics_" + std::to_string(Clock::now().time_since_epoch().count()) + ".sock";
    const auto socket = setup_.ReserveRunFile(name, &error->detail);
    if (!socket || !setup_.ReserveRunFile(name + ".lock", &error->detail)) return std::nullopt;
    return socket->string();
  };
  if (!CountTraffic(config, socket_place, plan_.socks ? plan_.socks->tag : std::string())) {
    error->reason = "the configuration file could not be written";
    return false;
  }
  // Beside the change record and on it, so that the file (it holds the user's credentials)
  // does not outlive a crash of the whole process.
  const auto path = setup_.CreateRunFile("vpn_config_", config.Text(), &error->detail);
  if (!path) {
    error->reason = "the configuration file could not be written";
    return false;
  }
  KeepConfigFile(*path);
  return true;
}

bool VpnService::StartTheCore(StepError* error) {
  if (!StartCore(temp_config_path(), {}, error)) return false;
  logEvent("VpnService", "Xray started successfully");
  return true;
}

bool VpnService::StartTun2Socks(StepError* error) {
  // The helper's routes are in already: traffic reaches tun2socks at once, and the core's
  // inbound must take it.
  if (!plan_.direct && !WaitUntilTheCoreServes(error)) return false;
  // A helper that runs tun2socks itself (Windows) has started it already.
  if (!OwnTun2Socks()) return true;
  platform::SpawnOptions options;
  options.executable = *tun2socks_path_;
  // The helper's device is handed over as a descriptor, which the child keeps.
  const int device_fd = helper_tunnel_ ? helper_tunnel_->device_fd() : -1;
  options.inherited_descriptor = device_fd;
  options.arguments = {"--device",
                       device_fd >= 0 ? "fd://" + std::to_string(device_fd)
                                      : std::string("tun://") + TunSetup::kDevice,
                       "--loglevel", "warn"};
  // The proxy, with the run's password, goes in a private file: a command line is
  // readable by every user of the machine.
  const auto& login = plan_.login;
  const std::string proxy = "socks5://" +
                            (login ? login->user + ":" + login->password + "@" : std::string()) +
                            "127.0.0.1:" + std::to_string(plan_.port);
  const auto proxy_file = setup_.CreateRunFile(
      "tun2socks_", nlohmann::json{{"proxy", proxy}}.dump() + "\n", &error->detail);
  if (!proxy_file) {
    error->reason = kTun2SocksNotStarted;
    return false;
  }
  options.arguments.insert(options.arguments.end(), {"--config", proxy_file->string()});
  // Throughput: tun2socks' defaults (MTU 1500, fixed TCP buffers) carry a fraction of what
  // the core carries; a large device MTU and its netstack's receive-buffer auto-tuning
  // bring the tunnel close to the core's own SOCKS speed.
  options.arguments.insert(options.arguments.end(), std::begin(kTun2SocksTuning),
                           std::end(kTun2SocksTuning));
  std::string command = QuotedPath(*tun2socks_path_);
  for (const auto& argument : options.arguments) command += " " + argument;
  logEvent("VpnService", "Starting Tun2Socks with command: " + command);
  std::string spawn_error;
  auto child = platform::Process::Spawn(options, &spawn_error);
  if (!child) {
    error->reason = kTun2SocksNotStarted;
    error->detail = "Failed to launch tun2socks. Error code: " + spawn_error +
                    " (make sure the application is running as Administrator)";
    return false;
  }
  logEvent("VpnService",
           "Tun2Socks process started successfully (PID: " + std::to_string(child->Id()) + ")");
  StartPipeReaders("[Tun2Socks ", *child);
  tun2socks_process_.Reset(std::move(child));
  return true;
}

bool VpnService::ConfigureDevice(StepError* error) {
  // The helper's device comes configured.
  if (plan_.direct && !AddressAndRouteDevice(error)) return false;
  logEvent("VpnService", "TUN interface configured and default route added");
  return true;
}

bool VpnService::AddressAndRouteDevice(StepError* error) {
  logEvent("VpnService", "Configuring TUN interface...");
  const bool device = setup_.WaitForDevice(kDeviceWait, [this] {
    return IsRunning() && tun2socks_process_.IsRunning() && CoreRunning();
  });
  if (!device) {
    error->reason = !IsRunning()     ? "the start was cancelled"
                    : !CoreRunning() ? CoreWaitText(CoreWait::kCoreEnded, plan_.port)
                    : !tun2socks_process_.IsRunning()
                        ? "tun2socks exited before creating the device corvane_tun"
                        : "tun2socks did not create the device corvane_tun in time";
    return false;
  }
  logEvent("VpnService", "Addressing " + std::string(TunSetup::kDevice) + ": " +
                             TunSetup::kDeviceAddress + "/" +
                             std::to_string(TunSetup::kDevicePrefixLength));
  if (!setup_.AddressDevice(&error->reason)) return false;
  // Traffic reaches tun2socks once the routes are in, and the core's inbound must take it.
  if (!WaitUntilTheCoreServes(error)) return false;
  if (!setup_.AddTunnelRoutes(plan_.resolvers, kRouteWait, &error->reason)) return false;

  logEvent("VpnService", "Configuring DNS servers for TUN interface...");
  std::string warning;
  if (!setup_.SetDns(&warning, &error->reason)) return false;
  if (warning.empty()) {
    logEvent("VpnService", "DNS servers configured (8.8.8.8, 1.1.1.1)");
  } else {
    logEvent("VpnService", "WARNING - " + warning);
  }
  return true;
}

// The run is declared serving only once the core accepts, at the latest by the end of the
// set-up.
bool VpnService::WaitUntilTheCoreServes(StepError* error) {
  if (plan_.socks_ready) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      kServeDeadline - (Clock::now() - plan_.started));
  const CoreWait wait = left > 0ms ? WaitForCore(plan_.port, left) : CoreWait::kTimedOut;
  plan_.socks_ready = wait == CoreWait::kServes;
  if (plan_.socks_ready) return true;
  error->reason = CoreWaitText(wait, plan_.port);
  return false;
}

}  // namespace corvane
