// Figures of the system-proxy mode with the real Xray core, through the channel contract:
//   - time from "startVless" to its reply (median of 15; the reply waits until the core
//     serves), beside the fixed waits of the old design (1 s);
//   - CPU time (user + system, this process and its children) of one statistics poll (the
//     core's metrics listener, read in-process);
//   - average CPU of a connected, idle client: the plug-in with its ticker and poller plus
//     the core, over 10 s;
//   - the UI thread's longest stall with a slow core and with a stop during a start, and
//     how long destroying the plug-in during a start takes.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "channels/event_loop.h"
#include "core_config.h"
#include "core_metrics.h"
#include "corvane_plugin.h"
#include "network.h"
#include "test_support.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct View : channels::PluginView {
  channels::NativeWindowHandle GetNativeWindow() const override {
    return reinterpret_cast<channels::NativeWindowHandle>(0x1);
  }
};

class NoTunnel : public corvane::ModeService {
 public:
  bool Start(const std::string&) override { return false; }
  void Stop() override {}
  bool IsRunning() const override { return false; }
  bool WaitUntilServing(std::chrono::milliseconds, std::string*) override { return false; }
  void GetTrafficStats(int64_t& up, int64_t& down) override { up = down = 0; }
  int GetConnectedServerDelay(const std::string&) override { return -1; }
};

// CPU seconds (user + system) of this process and of its children that have been waited for.
double OwnCpuSeconds() {
  double total = 0;
  for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  return total;
}

// CPU seconds of the running client core, found by its configuration file on the command line.
double CoreCpuSeconds(const std::string& config_path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string text((std::istreambuf_iterator<char>(cmdline)), {});
    if (config_path.empty() || text.find(config_path) == std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stol(field);
    }
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return 0;
}

std::string LatestConfigFile() {
  const auto dir = std::filesystem::temp_directory_path() / "corvane";
  std::string latest;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    if (entry.path().string() > latest) latest = entry.path().string();
  }
  return latest;
}

}  // namespace

int main() {
  if (!std::filesystem::exists(corvane::testing::RealXray())) {
    std::printf("plugin_bench: no Xray core at %s (run scripts/setup)\n",
                corvane::testing::RealXray().c_str());
    return 1;
  }
  corvane::testing::IsolatedGSettings gsettings;  // never touch the desktop's proxy
  corvane::testing::LocalHttpServer http;
  corvane::testing::VlessServer server;
  if (!server.serving()) {
    std::printf("plugin_bench: the VLESS server did not come up\n");
    return 1;
  }
  std::fclose(stdout);  // the plug-in logs every call; the figures go to standard error
  auto figures = stderr;

  channels::EventLoop loop;
  channels::MessengerHub hub(loop);
  View view;
  channels::PluginRegistrar registrar(hub.pluginSide(), loop, &view);
  corvane::V2rayManager manager(
      std::make_unique<corvane::ProxyService>(corvane::testing::RealXray()),
      std::make_unique<NoTunnel>());
  auto plugin = std::make_unique<corvane::CorvanePlugin>(&registrar, manager);
  channels::MethodChannel channel(hub.hostSide(), "corvane");

  auto call = [&](const std::string& method, const channels::EncodableValue& arguments) {
    bool done = false;
    bool ok = false;
    channels::MethodResponse response;
    response.onSuccess = [&](const channels::EncodableValue&) { done = ok = true; };
    response.onError = [&](const std::string&, const std::optional<std::string>&,
                           const channels::EncodableValue&) { done = true; };
    channel.InvokeMethod(method, arguments, response);
    loop.RunUntil([&] { return done; }, 20s);
    return ok;
  };

  const uint16_t socks = corvane::platform::FindFreePort();
  const channels::EncodableMap start = {
      {"remark", "bench"},
      {"config", corvane::testing::ClientConfig(socks, server.port())},
      {"proxy_only", true}};
  std::vector<double> start_ms;
  std::vector<double> stop_ms;
  for (int round = 0; round < 15; ++round) {
    const auto t0 = Clock::now();
    if (!call("startVless", start)) {
      std::fprintf(figures, "plugin_bench: startVless failed\n");
      return 1;
    }
    start_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    const auto t1 = Clock::now();
    call("stopVless", channels::EncodableValue());
    stop_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
  }
  std::sort(start_ms.begin(), start_ms.end());
  std::sort(stop_ms.begin(), stop_ms.end());
  std::fprintf(figures,
               "startVless → reply (proxy mode, real core, serving): median %.1f ms, min %.1f, "
               "max %.1f (15 rounds; target <= 300 ms; the old fixed waits alone: 1000 ms)\n",
               start_ms[7], start_ms.front(), start_ms.back());
  std::fprintf(figures, "stopVless → reply: median %.1f ms\n", stop_ms[7]);

  // One statistics poll (the core's metrics listener read in-process), and a connected,
  // idle client: the ticker reports and the poller reads once a second.
  if (!call("startVless", start)) return 1;
  const std::string config_path = LatestConfigFile();
  // Where the run serves its counters: a Unix socket (an inbound "metrics_in") or a port.
  corvane::MetricsEndpoint metrics;
  {
    std::ifstream in(config_path);
    const auto config = nlohmann::json::parse(in, nullptr, false);
    for (const auto& inbound : config.value("inbounds", nlohmann::json::array())) {
      if (inbound.value("tag", "") == "metrics_in") {
        const std::string listen = inbound.value("listen", "");
        metrics.socket = listen.substr(0, listen.rfind(','));
      }
    }
    if (metrics.socket.empty() && config.contains("metrics")) {
      metrics.port = corvane::LoopbackListenPort(config["metrics"].value("listen", ""));
    }
  }
  const int polls = 20;
  {
    const double cpu_before = OwnCpuSeconds();
    const double core_before = CoreCpuSeconds(config_path);
    const auto wall_before = Clock::now();
    for (int i = 0; i < polls; ++i) {
      corvane::ReadCoreCounters(metrics, std::chrono::milliseconds(500));
    }
    std::fprintf(figures,
                 "one statistics poll (the core's counters, in-process): %.2f ms CPU in the client "
                 "process, %.2f ms in the core, %.2f ms wall\n",
                 (OwnCpuSeconds() - cpu_before) / polls * 1000,
                 (CoreCpuSeconds(config_path) - core_before) / polls * 1000,
                 std::chrono::duration<double>(Clock::now() - wall_before).count() / polls * 1000);
  }
  {
    const double own_before = OwnCpuSeconds();
    const double core_before = CoreCpuSeconds(config_path);
    const auto idle_start = Clock::now();
    loop.RunUntil([] { return false; }, 10s);
    const double seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
    const double own = (OwnCpuSeconds() - own_before) / seconds;
    const double core = (CoreCpuSeconds(config_path) - core_before) / seconds;
    std::fprintf(figures,
                 "connected, idle, over %.0f s: %.2f%% of one CPU (client %.2f%%, core %.2f%%; "
                 "target <= 0.5%%)\n",
                 seconds, (own + core) * 100, own * 100, core * 100);
  }
  call("stopVless", channels::EncodableValue());
  plugin.reset();

  // The UI thread's longest stall: a core that never tells its version, a grandchild that
  // keeps the output pipe open, a stop pressed during a start that never serves.
  {
    corvane::V2rayManager fake_manager(
        std::make_unique<corvane::ProxyService>(corvane::testing::FakeXray()),
        std::make_unique<NoTunnel>());
    auto fake_plugin = std::make_unique<corvane::CorvanePlugin>(&registrar, fake_manager);
    auto stall_of = [&](const char* version_mode, const std::function<void()>& act) {
      ::setenv("FAKE_XRAY_VERSION", version_mode, 1);
      std::chrono::milliseconds stall{};
      {
        corvane::testing::StallMeter meter(loop);
        act();
        stall = meter.longest();
      }
      ::unsetenv("FAKE_XRAY_VERSION");
      return stall.count();
    };
    const auto version_hang = stall_of("hang", [&] { call("getCoreVersion", {}); });
    const auto grandchild = stall_of("grandchild", [&] { call("getCoreVersion", {}); });
    double stop_reply_ms = 0;
    const auto stop_during_start = stall_of("", [&] {
      const uint16_t port = corvane::platform::FindFreePort();
      const std::string hang =
          R"({"fake_mode": "hang", "inbounds": [{"tag": "in_proxy", "port": )" +
          std::to_string(port) + R"(, "protocol": "socks"}]})";
      bool start_done = false;
      channels::MethodResponse response;
      response.onSuccess = [&](const channels::EncodableValue&) { start_done = true; };
      response.onError = [&](const std::string&, const std::optional<std::string>&,
                             const channels::EncodableValue&) { start_done = true; };
      channel.InvokeMethod(
          "startVless",
          channels::EncodableMap{{"remark", "bench"}, {"config", hang}, {"proxy_only", true}},
          response);
      loop.RunUntil([] { return false; }, 300ms);
      const auto stop_at = Clock::now();
      call("stopVless", {});
      loop.RunUntil([&] { return start_done; }, 5s);
      stop_reply_ms = std::chrono::duration<double, std::milli>(Clock::now() - stop_at).count();
    });
    std::fprintf(figures,
                 "UI thread's longest stall (target < 50 ms): core never answers -version %lld ms; "
                 "grandchild holds the output pipe %lld ms; stop during a start %lld ms (start and "
                 "stop answered %.0f ms after the stop)\n",
                 static_cast<long long>(version_hang), static_cast<long long>(grandchild),
                 static_cast<long long>(stop_during_start), stop_reply_ms);
    // The plug-in going away in the middle of a start: bounded.
    channels::MethodResponse ignore;
    const std::string hang = R"({"fake_mode": "hang", "inbounds": [{"tag": "in_proxy", "port": )" +
                             std::to_string(corvane::platform::FindFreePort()) +
                             R"(, "protocol": "socks"}]})";
    channel.InvokeMethod(
        "startVless",
        channels::EncodableMap{{"remark", "bench"}, {"config", hang}, {"proxy_only", true}},
        ignore);
    loop.RunUntil([] { return false; }, 300ms);
    const auto destroy_at = Clock::now();
    fake_plugin.reset();
    std::fprintf(figures, "plug-in destroyed during a start: %.0f ms (bound 2000 ms)\n",
                 std::chrono::duration<double, std::milli>(Clock::now() - destroy_at).count());
  }
  return 0;
}
