#include "vpn_service.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "core_config.h"
#include "delay_probe.h"
#include "eventlog/event_log.h"
#include "executable_search.h"
#include "network.h"
#include "pipe_reader.h"
#include "private_folder.h"
#include "quoted_path.h"
#include "system_tool.h"
#include "temp_config_file.h"

namespace corvane {

using tesmir::eventlog::logEvent;
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Upper bounds of the polled waits: the core's SOCKS inbound, the device, the route.
constexpr auto kSocksWait = 1000ms;
constexpr auto kDeviceWait = 2000ms;
constexpr auto kRouteWait = 500ms;
// A core slower than kSocksWait to open its inbound may still make it by the end of the
// set-up; the run is declared serving only once it accepts, at the latest by then.
constexpr auto kServeDeadline = 8s;
constexpr auto kDeviceGoneWait = 1000ms;
// The whole of a stop: the step in progress, the children, the device, the teardown.
constexpr auto kStopBound = 1500ms;
// Often enough that a dead child is noticed, and everything put back, well within the
// status ticker's second.
constexpr auto kWatchInterval = 250ms;
// Where tun2socks is pointed when the configuration names no SOCKS inbound.
constexpr uint16_t kDefaultSocksPort = 10808;
const char* const kTun2SocksTuning[] = {"--mtu", "65520", "--tcp-auto-tuning"};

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
    : xray_path_(std::move(xray)),
      tun2socks_path_(std::move(tun2socks)),
      network_(std::move(network)),
      setup_(*network_, std::move(record_path),
             [](const std::string& line) { logEvent("TunSetup", line); }) {
  if (xray_path_) {
    logEvent("VpnService", "Found Xray executable at: " + QuotedPath(*xray_path_));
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

bool VpnService::Start(const std::string& config) {
  if (running_ || run_thread_.joinable()) Stop();
  network_->tool_deadline().Clear();
  outcome_.Reset();
  config_ = config;
  if (!xray_path_) {
    logEvent("VpnService", "Xray executable not found.");
    outcome_.MarkFailed("the Xray core executable was not found");
    return false;
  }
  if (!tun2socks_path_) {
    logEvent("VpnService", "Tun2Socks executable not found.");
    outcome_.MarkFailed("the tun2socks executable was not found");
    return false;
  }
  running_ = true;
  run_thread_ = std::thread(&VpnService::RunVpn, this);
  return true;
}

bool VpnService::WaitUntilServing(std::chrono::milliseconds timeout, std::string* reason) {
  return outcome_.Wait(timeout, reason);
}

void VpnService::RunVpn() {
  std::string reason;
  helper_failure_ = platform::HelperFailure::kNone;
  if (!BringUp(&reason)) {
    meter_.End();
    CleanUp();
    running_ = false;
    outcome_.MarkFailed(reason, HelperFailureCode(helper_failure_));
    return;
  }
  outcome_.MarkServing();

  // Watch the children until the run is no longer wanted or one of them ends.
  while (SleepWhileRunning(kWatchInterval)) {
    const bool own_tun2socks = !helper_tunnel_ || !helper_tunnel_->RunsTun2Socks();
    const char* ended = !xray_process_.IsRunning() ? "Xray process exited unexpectedly"
                        : own_tun2socks && !tun2socks_process_.IsRunning()
                            ? "Tun2Socks process exited unexpectedly"
                        : helper_tunnel_ && !helper_tunnel_->HelperAlive()
                            ? "The tunnel helper ended; its tunnel is gone"
                            : nullptr;
    if (!ended) continue;
    logEvent("VpnService", ended);
    // Everything is put back before IsRunning turns false, so whoever sees the run end
    // finds the machine as it was. The poller goes last: a statistics query caught by the
    // core's death waits out its own time-out, which must not hold up the rest.
    CleanUp();
    running_ = false;
    meter_.End();
    return;
  }
}

bool VpnService::BringUp(std::string* reason) {
  const auto started = Clock::now();
  // With the rights the run changes the network itself; without, the helper does.
  const bool direct = network_->HasAdminRights(nullptr);
  if (direct) setup_.RecoverFromCrash();
  std::string error;
  auto config = CoreConfig::Parse(config_, &error);
  if (!config) {
    logEvent("VpnService", error);
    *reason = error;
    return false;
  }

  // The server's name is resolved once, now, while the system's resolver is still reached
  // the usual way; only its addresses keep the way they had before the tunnel.
  const std::string server = config->ServerAddress();
  const std::vector<std::string> server_addresses = ResolveServer(server);
  if (server_addresses.empty()) {
    *reason = server.empty() ? "the configuration names no VPN server"
                             : "the VPN server's name could not be resolved";
    logEvent("VpnService", *reason);
    return false;
  }
  const auto socks = config->SocksInbound();
  const uint16_t port = socks ? socks->port : kDefaultSocksPort;
  if (!socks) {
    logEvent("VpnService",
             "WARNING - Could not find SOCKS inbound in config, using default "
             "port " +
                 std::to_string(port));
  }
  // The system's own DNS servers go into the tunnel with everything else, even where the
  // local network's route would carry them past it (the helper finds them itself).
  std::vector<std::string> resolvers;
  for (const auto& resolver : direct ? network_->SystemDnsServers() : std::vector<std::string>{}) {
    if (std::find(server_addresses.begin(), server_addresses.end(), resolver) ==
        server_addresses.end()) {
      resolvers.push_back(resolver);
    }
  }
  // Only this run's tun2socks may use the SOCKS inbound: it asks for a user name and
  // password made for this run, which tun2socks reads from a private file (a helper that
  // runs tun2socks itself is given them with the port).
  const std::optional<SocksLogin> login =
      socks ? std::optional<SocksLogin>(RandomSocksLogin()) : std::nullopt;
  const platform::HelperSocks helper_socks{port, login ? login->user : std::string(),
                                           login ? login->password : std::string()};
  if (!PrepareNetwork(direct, server_addresses, resolvers, helper_socks, reason)) return false;
  const bool own_tun2socks = !helper_tunnel_ || !helper_tunnel_->RunsTun2Socks();
  if (login) config->RequireSocksPassword(socks->tag, login->user, login->password);
  config->RouteForTunnel(server, server_addresses);
  config->KeepNoAccessLog();
  // The counters are read from the core, in-process: where the system has them, through a
  // socket in the record's private folder, which no other user can reach.
  config->CountTraffic();
  MetricsEndpoint metrics;
  if (platform::LocalSocketsAvailable()) {
    const std::string name =
        "metrics_" + std::to_string(Clock::now().time_since_epoch().count()) + ".sock";
    const auto socket = setup_.ReserveRunFile(name, &error);
    if (!socket || !setup_.ReserveRunFile(name + ".lock", &error)) {
      logEvent("VpnService", error);
      *reason = "the configuration file could not be written";
      return false;
    }
    metrics.socket = socket->string();
  } else {
    metrics.port = platform::FindFreePort();
  }
  config->ServeMetrics(metrics);
  // Beside the change record and on it, so that the file (it holds the user's credentials)
  // does not outlive a crash of the whole process.
  const auto path = setup_.CreateRunFile("vpn_config_", config->Text(), &error);
  if (!path) {
    logEvent("VpnService", "Failed to write Xray config for VPN: " + error);
    *reason = "the configuration file could not be written";
    return false;
  }
  {
    std::lock_guard lock(file_mutex_);
    temp_config_path_ = *path;
  }
  if (!StartXrayProcess(*path, reason)) {
    logEvent("VpnService", "Failed to start Xray for VPN");
    return false;
  }
  logEvent("VpnService", "Xray started successfully");
  const bool socks_ready = WaitForSocks(port, kSocksWait);
  if (!running_) {
    *reason = "the start was cancelled";
    return false;
  }
  if (!xray_process_.IsRunning()) {
    *reason = "the core exited at start";
    return false;
  }
  // A helper that runs tun2socks itself (Windows) has started it already.
  if (own_tun2socks && !StartTun2SocksProcess(port, login, reason)) {
    logEvent("VpnService", "Failed to start Tun2Socks");
    return false;
  }
  if (direct && !ConfigureDevice(resolvers, reason)) return false;
  logEvent("VpnService", "TUN interface configured and default route added");

  if (!socks_ready) {
    const auto left = kServeDeadline - (Clock::now() - started);
    if (left <= 0ms ||
        !WaitForSocks(port, std::chrono::duration_cast<std::chrono::milliseconds>(left))) {
      *reason = "the core did not open its local SOCKS port " + std::to_string(port);
      logEvent("VpnService", *reason);
      return false;
    }
  }
  meter_.Start(metrics, socks ? socks->tag : std::string());
  return true;
}

bool VpnService::PrepareNetwork(bool direct, const std::vector<std::string>& server_addresses,
                                const std::vector<std::string>& resolvers,
                                const platform::HelperSocks& socks, std::string* reason) {
  if (!direct) {
    logEvent("VpnService",
             "no rights to change the network; asking the tunnel helper for the tunnel");
    platform::HelperFailure failure = platform::HelperFailure::kNone;
    std::string detail;
    helper_tunnel_ = platform::OpenHelperTunnel(server_addresses, TunSetup::DnsServers(), socks,
                                                &failure, &detail);
    if (helper_tunnel_) return true;
    logEvent("VpnService", detail);
    helper_failure_ = failure;
    *reason = HelperFailureText(failure);
    return false;
  }
  if (!setup_.AddBypassRoutes(server_addresses, reason)) {
    logEvent("VpnService", *reason);
    return false;
  }
  std::string warning;
  // From here until Stop nothing but the server's traffic leaves by the bare link.
  if (!setup_.BlockOutsideTraffic(server_addresses, resolvers, &warning, reason)) {
    logEvent("VpnService", *reason);
    return false;
  }
  if (!warning.empty()) logEvent("VpnService", "WARNING - " + warning);
  return true;
}

bool VpnService::ConfigureDevice(const std::vector<std::string>& resolvers, std::string* reason) {
  logEvent("VpnService", "Configuring TUN interface...");
  const bool device = setup_.WaitForDevice(
      kDeviceWait, [this] { return running_ && tun2socks_process_.IsRunning(); });
  if (!device) {
    *reason = !running_ ? "the start was cancelled"
              : !tun2socks_process_.IsRunning()
                  ? "tun2socks exited before creating the device corvane_tun"
                  : "tun2socks did not create the device corvane_tun in time";
    logEvent("VpnService", *reason);
    return false;
  }
  logEvent("VpnService", "Addressing " + std::string(TunSetup::kDevice) + ": " +
                             TunSetup::kDeviceAddress + "/" +
                             std::to_string(TunSetup::kDevicePrefixLength));
  if (!setup_.AddressDevice(reason)) {
    logEvent("VpnService", *reason);
    return false;
  }

  if (!running_) {
    *reason = "the start was cancelled";
    return false;
  }
  if (!setup_.AddTunnelRoutes(resolvers, kRouteWait, reason)) {
    logEvent("VpnService", *reason);
    return false;
  }

  logEvent("VpnService", "Configuring DNS servers for TUN interface...");
  std::string warning;
  if (!setup_.SetDns(&warning, reason)) {
    logEvent("VpnService", *reason);
    return false;
  }
  if (warning.empty()) {
    logEvent("VpnService", "DNS servers configured (8.8.8.8, 1.1.1.1)");
  } else {
    logEvent("VpnService", "WARNING - " + warning);
  }
  return true;
}

std::vector<std::string> VpnService::ResolveServer(const std::string& server) {
  if (server.empty()) return {};
  logEvent("VpnService", "Extracting server address: " + server);
  const auto addresses = platform::ResolveAllAddresses(server);
  std::string list;
  for (const auto& address : addresses) list += (list.empty() ? "" : ", ") + address;
  if (!addresses.empty()) logEvent("VpnService", "Resolved server to IP: " + list);
  return addresses;
}

bool VpnService::StartXrayProcess(const std::filesystem::path& config_path, std::string* reason) {
  platform::SpawnOptions options;
  options.executable = *xray_path_;
  options.arguments = {"-config", config_path.string()};
  options.working_directory = xray_path_->parent_path();
  std::string error;
  auto child = platform::Process::Spawn(options, &error);
  if (!child) {
    logEvent("VpnService", "Failed to launch Xray: " + error);
    *reason = "the core could not be started";
    return false;
  }
  StartPipeReaders("[Xray ", *child);
  xray_process_.Reset(std::move(child));
  return true;
}

bool VpnService::StartTun2SocksProcess(uint16_t port, const std::optional<SocksLogin>& login,
                                       std::string* reason) {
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
  const std::string proxy = "socks5://" +
                            (login ? login->user + ":" + login->password + "@" : std::string()) +
                            "127.0.0.1:" + std::to_string(port);
  std::string error;
  const auto proxy_file =
      setup_.CreateRunFile("tun2socks_", nlohmann::json{{"proxy", proxy}}.dump() + "\n", &error);
  if (!proxy_file) {
    logEvent("VpnService", error);
    *reason = "tun2socks could not be started";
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
  auto child = platform::Process::Spawn(options, &error);
  if (!child) {
    logEvent("VpnService", "Failed to launch tun2socks. Error code: " + error);
    logEvent("VpnService", "Make sure the application is running as Administrator!");
    *reason = "tun2socks could not be started";
    return false;
  }
  logEvent("VpnService",
           "Tun2Socks process started successfully (PID: " + std::to_string(child->Id()) + ")");
  StartPipeReaders("[Tun2Socks ", *child);
  tun2socks_process_.Reset(std::move(child));
  return true;
}

bool VpnService::WaitForSocks(uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  auto pause = 2ms;
  while (running_ && xray_process_.IsRunning()) {
    if (platform::CanConnect("127.0.0.1", port, 100ms)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::milliseconds>(pause * 2, 20ms);
  }
  return false;
}

void VpnService::StopProcesses() {
  tun2socks_process_.Close();
  xray_process_.Close();
}

void VpnService::CleanUp() {
  // Children first: while the device goes away with tun2socks, the block device's routes
  // still hold everything back; the routes and DNS settings are undone after.
  StopProcesses();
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
  std::lock_guard lock(file_mutex_);
  if (!temp_config_path_.empty()) DeleteConfigFile(temp_config_path_);
  temp_config_path_.clear();
}

bool VpnService::SleepWhileRunning(std::chrono::milliseconds duration) {
  std::unique_lock lock(wake_mutex_);
  wake_.wait_for(lock, duration, [this] { return !running_; });
  return running_;
}

void VpnService::Stop() {
  if (!running_ && !run_thread_.joinable()) return;
  // However the system's tools behave (a tool that hangs waits out its own time-out), the
  // whole stop, the worker's step in progress included, ends within the bound; what could
  // not be undone by then stays on record for the next start.
  network_->tool_deadline().Set(Clock::now() + kStopBound);
  {
    std::lock_guard lock(wake_mutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (run_thread_.joinable()) run_thread_.join();
  meter_.End();
  CleanUp();
  network_->tool_deadline().Clear();
  outcome_.MarkFailed("the run was stopped");
  meter_.Reset();
}

void VpnService::GetTrafficStats(int64_t& up, int64_t& down) { meter_.Totals(up, down); }

std::filesystem::path VpnService::temp_config_path() const {
  std::lock_guard lock(file_mutex_);
  return temp_config_path_;
}

}  // namespace corvane
