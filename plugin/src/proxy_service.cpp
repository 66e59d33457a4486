#include "proxy_service.h"

#include <re2/re2.h>

#include "core_config.h"
#include "delay_probe.h"
#include "eventlog/event_log.h"
#include "executable_search.h"
#include "host_paths.h"
#include "network.h"
#include "proxy_record.h"
#include "quoted_path.h"
#include "system_tool.h"
#include "temp_config_file.h"

namespace corvane {

using tesmir::eventlog::logEvent;
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where the system proxy points when the configuration names no SOCKS inbound.
constexpr uint16_t kDefaultSocksPort = 10807;
// How long a start may take before it counts as failed.
constexpr auto kServeTimeout = 10s;

}  // namespace

ProxyService::ProxyService() : ProxyService(FindXrayExecutable(SearchPlaces::OfThisProcess())) {}

ProxyService::ProxyService(std::optional<std::filesystem::path> xray,
                           std::filesystem::path record_path)
    : CoreRunner("ProxyService", std::move(xray)), record_path_(std::move(record_path)) {}

std::filesystem::path ProxyService::DefaultRecordPath() {
  const auto folder = platform::RoamingAppDataDirectory().value_or(platform::UserTempDirectory());
  return folder / "corvane" / "system_proxy.record";
}

void ProxyService::RecoverFromCrash() {
  std::error_code ignored;
  if (!std::filesystem::exists(record_path_, ignored)) return;
  const auto saved = ReadProxyRecord(record_path_);
  if (!saved || !platform::IsOwnSnapshot(*saved)) {
    // Only the proxy's own settings are ever put back; a record that holds anything else
    // helps nobody.
    logEvent("ProxyService", "Warning: dropping an unreadable record of the system proxy setting");
    RemoveProxyRecord(record_path_);
    return;
  }
  logEvent("ProxyService", "Putting back the system proxy setting left changed by an earlier run");
  if (platform::RestoreSystemProxy(*saved)) {
    RemoveProxyRecord(record_path_);
  } else {
    logEvent("ProxyService", "Warning: Failed to restore the previous system proxy setting.");
  }
}

ProxyService::~ProxyService() { Stop(); }

const std::vector<std::string>& ProxyService::BypassList() {
  static const std::vector<std::string> kList = {
      "localhost", "127.*",    "10.*",     "172.16.*", "172.17.*", "172.18.*", "172.19.*",
      "172.20.*",  "172.21.*", "172.22.*", "172.23.*", "172.24.*", "172.25.*", "172.26.*",
      "172.27.*",  "172.28.*", "172.29.*", "172.30.*", "172.31.*", "192.168.*"};
  return kList;
}

bool ProxyService::CanStart(const std::string& config, std::string* reason) {
  if (IsBalanced(config)) return true;
  logEvent("ProxyService", "Invalid Xray configuration JSON");
  *reason = "the configuration is not valid JSON";
  return false;
}

std::optional<std::string> ProxyService::PrepareConfig(const std::string& config,
                                                       std::string* error) {
  auto tree = CoreConfig::Parse(config, error);
  if (!tree) return std::nullopt;
  // Only ports the core listens on move; outbound ports name the server and stay.
  tree->MoveBusyListenPorts(SystemPortProbe());
  const auto socks = tree->SocksInbound();
  socks_port_ = socks ? socks->port : kDefaultSocksPort;
  tree->KeepNoAccessLog();
  // The counters' socket goes in the private temporary folder.
  CountTraffic(
      *tree, [] { return PrivateSocketPath("corvane", "metrics_").string(); },
      socks ? socks->tag : std::string());
  return tree->Text();
}

std::string ProxyService::PreparedConfigForTest(const std::string& config) {
  std::string error;
  return PrepareConfig(config, &error).value_or(error);
}

bool ProxyService::BringUp(const std::string& config, StepError* error) {
  const auto text = PrepareConfig(config, &error->reason);
  if (!text) {
    logEvent("ProxyService", "Invalid Xray configuration: " + error->reason);
    return false;
  }
  const auto path = WriteConfigToFile("corvane", "xray_config_", *text);
  if (!path) {
    logEvent("ProxyService", "Failed to write Xray configuration file");
    error->reason = "the configuration file could not be written";
    return false;
  }
  KeepConfigFile(*path);
  platform::SpawnOptions options;
  options.new_process_group = true;
  if (auto assets = FindXrayAssets(*xray_path(), SearchPlaces::OfThisProcess())) {
    logEvent("ProxyService", "Found Xray assets at: " + QuotedPath(*assets));
    // Given to the core only, not set in the host's own environment.
    if (*assets != xray_path()->parent_path()) {
      options.extra_environment.emplace_back("XRAY_LOCATION_ASSET", assets->string());
    }
  }
  if (!StartCore(*path, std::move(options), error)) {
    logEvent("ProxyService", "Failed to start Xray process: " + error->ForLog());
    return false;
  }
  // Polls until the core accepts connections on its SOCKS inbound, instead of a fixed wait.
  const CoreWait wait = WaitForCore(socks_port_, kServeTimeout);
  if (wait != CoreWait::kServes) {
    error->reason = CoreWaitText(wait, socks_port_);
    logEvent("ProxyService", "Failed to start Xray process: " + error->reason);
    return false;
  }
  return true;
}

void ProxyService::PointSystemProxyAtCore() {
  saved_proxy_ = platform::SaveSystemProxy();
  if (saved_proxy_) {
    // On record before the change, so that a crash of the program cannot lose it.
    std::string error;
    if (!WriteProxyRecord(record_path_, *saved_proxy_, &error))
      logEvent("ProxyService", "Warning: " + error);
  } else if (!platform::SystemProxyAvailable()) {
    logEvent("ProxyService",
             "Warning: no system proxy setting found on this desktop; applications must use "
             "SOCKS localhost:" +
                 std::to_string(socks_port_) + " themselves.");
    return;
  }
  if (platform::SetSystemProxy("localhost", socks_port_, BypassList())) {
    logEvent("ProxyService", "System proxy set to localhost:" + std::to_string(socks_port_));
  } else {
    logEvent("ProxyService",
             "Warning: Failed to set system proxy. Proxy mode may not work correctly.");
  }
  // Even a partial failure may have changed something, so Stop always puts it back.
  proxy_changed_ = true;
}

void ProxyService::PutBackSystemProxy() {
  if (!proxy_changed_) return;
  proxy_changed_ = false;
  const bool ok =
      saved_proxy_ ? platform::RestoreSystemProxy(*saved_proxy_) : platform::ClearSystemProxy();
  if (ok) {
    RemoveProxyRecord(record_path_);
  } else {
    // The record stays, so the next load of the plug-in tries again.
    logEvent("ProxyService", "Warning: Failed to restore the previous system proxy setting.");
  }
  saved_proxy_.reset();
}

void ProxyService::TearDown() {
  // Only the worker, or Stop once the worker has ended: nothing can change the proxy again.
  PutBackSystemProxy();
  EndCore();
  DropConfigFile();
  DeleteSocketFile(metrics().socket);
}

std::string ProxyService::GetCoreVersion() {
  std::error_code error;
  if (!xray_path() || !std::filesystem::exists(*xray_path(), error)) return "Unknown";
  // One bounded run of the core: during a run its whole first "version" line, otherwise
  // the dotted number of "-version".
  const bool during_run = IsRunning();
  const auto result = platform::RunTool(*xray_path(), {during_run ? "version" : "-version"},
                                        kVersionTimeout, 64 * 1024);
  if (!result.started || result.timed_out) return "Unknown";
  if (during_run) {
    const std::string line = result.output.substr(0, result.output.find('\n'));
    if (!line.empty()) return line;
  }
  static const RE2 kVersion("Xray\\s+(\\d+\\.\\d+\\.\\d+)");
  std::string version;
  if (RE2::PartialMatch(result.output, kVersion, &version)) return version;
  return "Unknown";
}

int ProxyService::GetServerDelay(const std::string& url) {
  if (!IsRunning() || !CoreRunning()) return -1;
  return MeasureDelayThroughSocks(socks_port_, url, kDelayTimeout);
}

int ProxyService::MeasureDelayStateless(const std::string& config, const std::string& url) {
  if (!IsBalanced(config) || !xray_path() || !ParseProbeUrl(url)) return -1;
  auto tree = CoreConfig::Parse(config, nullptr);
  if (!tree) return -1;
  // Every port the throw-away core listens on moves to a fresh one, so it never clashes
  // with a running core or anything else.
  tree->MoveBusyListenPorts({[](uint16_t) { return false; }, platform::FindFreePort});
  const auto socks = tree->SocksInbound();
  if (!socks) return -1;
  // Only the probe may use the throw-away core.
  const SocksLogin login = RandomSocksLogin();
  tree->RequireSocksPassword(socks->tag, login.user, login.password);
  tree->KeepNoAccessLog();
  const auto path = WriteConfigToFile("corvane", "xray_config_", tree->Text());
  if (!path) return -1;
  platform::SpawnOptions options;
  options.executable = *xray_path();
  options.arguments = {"-config", path->string()};
  options.output = platform::OutputMode::kDiscard;
  int delay = -1;
  if (auto child = platform::Process::Spawn(options, nullptr)) {
    const auto deadline = Clock::now() + kDelayTimeout;
    bool serving = false;
    while (!serving && child->IsRunning() && Clock::now() < deadline) {
      serving = platform::CanConnect("127.0.0.1", socks->port, 200ms);
      if (!serving) std::this_thread::sleep_for(10ms);
    }
    if (serving) delay = MeasureDelayThroughSocks(socks->port, url, kDelayTimeout, &login);
    child->Kill();
  }
  DeleteConfigFile(*path);
  return delay;
}

}  // namespace corvane
