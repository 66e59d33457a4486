// reconnect_bench: how fast a tunnel the user wants comes back by itself, with the connection
// controller and the real plug-in, Xray core and tun2socks in network namespaces (root only; it
// says so and exits otherwise):
//   - the core killed -> the site fetched through the tunnel again (median of 10), also with
//     the kill switch on,
//   - the default route moved to another link -> the site again (median of 5),
//   - the CPU the idle, connected controller spends on its health checks (probes through the
//     tunnel once per idle period), over 60 s.
// The process itself moves into the lab's client namespace, as the program would run there.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "channels/binary_messenger.h"
#include "channels/plugin_registrar.h"
#include "corvane/method_channel_vless_platform.h"
#include "corvane_plugin/corvane_plugin_c_api.h"
#include "corvane_testing/qt_test_loop.h"
#include "desktop/connection_upkeep.h"
#include "desktop/network_watch.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "netns_lab.h"
#include "services/tunnel_probe.h"
#include "services/vpn_service.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using corvane::testing::finish;
using e2e::LabAddresses;
using State = tesmir::VpnConnectionState;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string CommandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class OffscreenView : public channels::PluginView {
 public:
  channels::NativeWindowHandle GetNativeWindow() const override {
    return const_cast<OffscreenView*>(this);
  }
};

class Controller : public tesmir::VpnService {};

class Bench {
 public:
  explicit Bench(e2e::NetnsLab& lab) : lab_(lab) {}

  bool SiteReachable() {
    const e2e::RunResult fetched = e2e::Run({"curl", "-s", "--max-time", "2",
                                             "http://" + std::string(LabAddresses::kSite) + ":" +
                                                 std::to_string(LabAddresses::kSitePort) + "/"});
    return fetched.exit_code == 0 && fetched.output == e2e::kSiteBody;
  }

  // From the end of `change` (its commands block the event loop) until the controller is
  // connected and the site answers through the tunnel.
  double TimeUntilTrafficAgain(const std::function<void()>& change) {
    change();
    const auto from = Clock::now();
    // The site is asked (a blocking fetch) only once the tunnel is being brought back.
    const bool back =
        corvane::testing::runUntil([&] { return service_.isReconnecting(); }, 10s) &&
        corvane::testing::runUntil(
            [&] { return service_.connectionState() == State::connected && SiteReachable(); }, 60s);
    if (!back) throw std::runtime_error("the tunnel did not come back");
    return Ms(Clock::now() - from);
  }

  void KillCore() {
    for (const int pid : lab_.Pids(lab_.client())) {
      const std::string command = CommandLine(pid);
      if (pid != ::getpid() && command.find("xray") != std::string::npos &&
          command.find(" api ") == std::string::npos) {
        ::kill(pid, SIGKILL);
      }
    }
  }

  void Exec(const std::string& ns, const std::vector<std::string>& argv) {
    const e2e::RunResult done = lab_.Exec(ns, argv);
    if (done.exit_code != 0) throw std::runtime_error("failed: " + argv[0] + " " + done.output);
  }

  Controller service_;

 private:
  e2e::NetnsLab& lab_;
};

}  // namespace

int main() {
  if (::geteuid() != 0) {
    std::printf("reconnect_bench: skipped, needs root (network namespaces, TUN devices, routes)\n");
    return 0;
  }
  corvane::testing::ensureApplication();
  QTemporaryDir work;
  const std::filesystem::path dir = work.path().toStdString();
  std::filesystem::create_directory(dir / "runtime");
  qputenv("XDG_RUNTIME_DIR", (dir / "runtime").string().c_str());
  int status = 0;
  try {
    e2e::NetnsLab::RemoveLeftovers();
    e2e::NetnsLab lab(e2e::ToolsDirectory(), e2e::HttpSiteProgram(), e2e::DnsResolverProgram(), dir,
                      /*quiet=*/true);
    // A second link to the server's namespace, for the network change.
    Bench bench(lab);
    bench.Exec(lab.client(), {"ip", "link", "add", "eth-c2", "type", "veth", "peer", "name",
                              "eth-s2", "netns", lab.server()});
    bench.Exec(lab.client(), {"ip", "addr", "add", "10.203.0.2/24", "dev", "eth-c2"});
    bench.Exec(lab.server(), {"ip", "addr", "add", "10.203.0.1/24", "dev", "eth-s2"});
    bench.Exec(lab.server(), {"ip", "link", "set", "eth-s2", "up"});
    bench.Exec(lab.client(), {"ip", "link", "set", "eth-c2", "up"});

    // From here on this thread lives in the client namespace; it goes back before the lab is
    // removed, which kills every process still in there (this one too, before: exit 137).
    struct BackHome {
      int fd = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
      ~BackHome() {
        if (fd < 0) return;
        ::setns(fd, CLONE_NEWNET);
        ::close(fd);
      }
    } back_home;
    const int client = ::open(("/var/run/netns/" + lab.client()).c_str(), O_RDONLY | O_CLOEXEC);
    if (client < 0 || ::setns(client, CLONE_NEWNET) != 0) throw std::runtime_error("setns");
    ::close(client);

    corvane::testing::QtTestTaskRunner runner;
    channels::MessengerHub hub{runner};
    OffscreenView view;
    channels::PluginRegistrar registrar{hub.pluginSide(), runner, &view};
    corvane::VlessPlatform::setInstance(
        std::make_shared<corvane::MethodChannelVlessPlatform>(hub.hostSide()));
    CorvanePluginRegisterWithRegistrar(registrar.handle());
    {
      tesmir::VpnService::TunnelChecks checks;
      const QUrl site(QStringLiteral("http://%1:%2/")
                          .arg(QString::fromLatin1(LabAddresses::kSite))
                          .arg(LabAddresses::kSitePort));
      checks.probe = [site] { return tesmir::probeThroughTunnel(site, 3s); };
      bench.service_.setTunnelChecks(std::move(checks));
      tesmir::desktop::ConnectionUpkeep upkeep(bench.service_, nullptr,
                                               tesmir::desktop::makeSystemNetworkWatch());
      const QString link =
          QStringLiteral("vless://%1@%2:%3?type=tcp&security=none&encryption=none#lab")
              .arg(QString::fromLatin1(e2e::kUserId), QString::fromLatin1(LabAddresses::kServer))
              .arg(LabAddresses::kVlessTcpPort);
      if (!finish(bench.service_.importConfig(link)).errorText().empty() ||
          !finish(bench.service_.connect(), 30s).errorText().empty() || !bench.SiteReachable()) {
        throw std::runtime_error("the first connect failed");
      }

      std::vector<double> core_killed;
      for (int run = 0; run < 10; ++run) {
        core_killed.push_back(bench.TimeUntilTrafficAgain([&] { bench.KillCore(); }));
      }
      std::printf(
          "reconnect_bench: core killed -> traffic again, median of 10: %.0f ms (max %.0f)\n",
          Median(core_killed), *std::max_element(core_killed.begin(), core_killed.end()));

      // The same with the kill switch on: every attempt puts the hold up again first.
      bench.service_.setKillSwitch(true);
      std::vector<double> held;
      for (int run = 0; run < 10; ++run) {
        held.push_back(bench.TimeUntilTrafficAgain([&] { bench.KillCore(); }));
      }
      bench.service_.setKillSwitch(false);
      std::printf(
          "reconnect_bench: core killed -> traffic again with the kill switch on, median of 10: "
          "%.0f ms (max %.0f)\n",
          Median(held), *std::max_element(held.begin(), held.end()));

      // Each change moves the default route to the other link and takes the first one down.
      std::vector<double> moved;
      const char* links[2][3] = {{"eth-c", "eth-c2", "10.203.0.1"},
                                 {"eth-c2", "eth-c", "10.200.0.1"}};
      for (int run = 0; run < 5; ++run) {
        const auto& [from, to, gateway] = links[run % 2];
        bench.Exec(lab.client(), {"ip", "link", "set", to, "up"});
        corvane::testing::runUntil(
            [&] { return bench.service_.isConnected() && bench.SiteReachable(); }, 30s);
        moved.push_back(bench.TimeUntilTrafficAgain([&] {
          bench.Exec(lab.client(), {"ip", "link", "set", from, "down"});
          bench.Exec(lab.client(),
                     {"ip", "route", "replace", "default", "via", gateway, "dev", to});
        }));
      }
      std::printf(
          "reconnect_bench: network change -> traffic again, median of 5: %.0f ms (max %.0f)\n",
          Median(moved), *std::max_element(moved.begin(), moved.end()));

      // Idle: the controller, its ticker and the probes; the children are not counted. The
      // event loop runs as the program's does, woken only by what is due (runFor would wake it
      // every 5 ms to look at the clock, which cost more than everything measured here).
      corvane::testing::runFor(2s);
      const double before = CpuSeconds();
      const auto idleFrom = Clock::now();
      {
        QEventLoop loop;
        QTimer::singleShot(60s, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
      }
      const double idle =
          (CpuSeconds() - before) / std::chrono::duration<double>(Clock::now() - idleFrom).count();
      std::printf(
          "reconnect_bench: idle connected controller with health checks: %.2f %% of a CPU\n",
          idle * 100);
      finish(bench.service_.disconnect(), 30s);
    }
    bench.service_.shutdown();
    corvane::VlessPlatform::setInstance(nullptr);
    registrar.DestroyPlugins();
    corvane::testing::runFor(50ms);
  } catch (const std::exception& e) {
    std::printf("reconnect_bench: failed: %s\n", e.what());
    status = 1;
  }
  return status;
}
