// The fixture of the tests that drive the connection controller with the real plug-in in the
// tunnel mode (root only): the test process itself moves into the lab's client namespace, so
// the plug-in's core, tun2socks, TUN device and routes all live there.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "channels/binary_messenger.h"
#include "channels/plugin_registrar.h"
#include "corvane/method_channel_vless_platform.h"
#include "corvane_plugin/corvane_plugin_c_api.h"
#include "corvane_testing/qt_test_loop.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "netns_lab.h"
#include "services/vpn_service.h"

namespace e2e {

using namespace std::chrono_literals;

inline std::string CommandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

class OffscreenView : public channels::PluginView {
 public:
  channels::NativeWindowHandle GetNativeWindow() const override {
    return const_cast<OffscreenView*>(this);  // only a token: no real window here
  }
};

class TestableVpnService : public tesmir::VpnService {};

class ControllerLabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: namespaces, a TUN device and routes";
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) GTEST_SKIP() << "no TUN support here";
    ::close(tun);
    corvane::testing::ensureApplication();
    ASSERT_TRUE(work_.isValid());
    const std::filesystem::path work = work_.path().toStdString();
    // The plug-in's private temporary folder: one for the whole process, since the plug-in
    // keeps the record of its runs where it first found it.
    static QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    NetnsLab::RemoveLeftovers();
    try {
      lab_ = std::make_unique<NetnsLab>(ToolsDirectory(), HttpSiteProgram(), DnsResolverProgram(),
                                        work, true);
    } catch (const std::exception& e) {
      FAIL() << "setting up the namespaces failed: " << e.what();
    }
    routes_before_ = lab_->Routes(lab_->client());
    // This thread, and every thread and child it makes from now on, lives in the client
    // namespace.
    home_ns_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int client = ::open(("/var/run/netns/" + lab_->client()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(client, 0);
    ASSERT_EQ(::setns(client, CLONE_NEWNET), 0);
    ::close(client);
    entered_ = true;

    corvane::VlessPlatform::setInstance(
        std::make_shared<corvane::MethodChannelVlessPlatform>(hub_.hostSide()));
    CorvanePluginRegisterWithRegistrar(registrar_.handle());
  }

  void TearDown() override {
    if (ownResolver_) ::umount2("/etc/resolv.conf", MNT_DETACH);
    if (entered_) {
      corvane::testing::finish(service_.clearUserVpnRuntimeState(), 20s);
      service_.shutdown();
      corvane::VlessPlatform::setInstance(nullptr);
      registrar_.DestroyPlugins();
      corvane::testing::runFor(50ms);
      ::setns(home_ns_, CLONE_NEWNET);
    }
    if (home_ns_ >= 0) ::close(home_ns_);
    lab_.reset();
  }

  // Names resolve through the lab's resolver (as "ip netns exec" shows it to the client's
  // programs) for this thread and every thread and child it makes from now on: the client's own
  // resolv.conf over the system's, in a mount namespace of this thread's own.
  void UseTheLabsResolver() {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const std::string own = "/etc/netns/" + lab_->client() + "/resolv.conf";
    ASSERT_EQ(::mount(own.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
    ownResolver_ = true;
  }

  bool SiteReachable() {
    const RunResult fetched = e2e::Run({"curl", "-s", "--max-time", "3",
                                        "http://" + std::string(LabAddresses::kSite) + ":" +
                                            std::to_string(LabAddresses::kSitePort) + "/"});
    return fetched.exit_code == 0 && fetched.output == kSiteBody;
  }

  // Processes in the client namespace other than this test and the "ip netns pids" that
  // lists them (this test lives there too, and so do the children it runs).
  std::vector<int> Children() {
    std::vector<int> pids;
    for (const int pid : lab_->Pids(lab_->client())) {
      const std::string command = CommandLine(pid);
      if (pid != ::getpid() && !command.empty() && command.rfind("ip netns pids", 0) != 0) {
        pids.push_back(pid);
      }
    }
    return pids;
  }

  void ExpectNothingLeft() {
    const auto devices = lab_->Devices(lab_->client());
    EXPECT_EQ(std::count(devices.begin(), devices.end(), "corvane_tun"), 0);
    EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
    EXPECT_EQ(Children(), std::vector<int>{});
  }

  void ConnectAndCheck(const char* server = LabAddresses::kServer) {
    ASSERT_EQ(corvane::testing::finish(service_.importConfig(Link(server))).errorText(), "");
    ASSERT_EQ(corvane::testing::finish(service_.connect(), 30s).errorText(), "");
    ASSERT_EQ(service_.connectionState(), tesmir::VpnConnectionState::connected);
    ASSERT_TRUE(SiteReachable());
  }

  // Kills the tunnel's core (not a one-off "xray api" child).
  void KillCore() {
    int core = 0;
    for (const int pid : Children()) {
      const std::string command = CommandLine(pid);
      if (command.find("xray") != std::string::npos && command.find(" api ") == std::string::npos) {
        core = pid;
      }
    }
    ASSERT_NE(core, 0) << "no core in the client namespace";
    ASSERT_EQ(::kill(core, SIGKILL), 0);
  }

  // The states the controller passes through while `body` runs; `body` says whether it ended
  // the way it waited for.
  std::vector<tesmir::VpnConnectionState> RecordStatesWhile(const std::function<bool()>& body) {
    std::vector<tesmir::VpnConnectionState> seen;
    QMetaObject::Connection recording =
        QObject::connect(&service_, &tesmir::VpnService::connectionStateChanged,
                         [&] { seen.push_back(service_.connectionState()); });
    const bool ended = body();
    QObject::disconnect(recording);
    EXPECT_TRUE(ended) << "state " << tesmir::toString(service_.connectionState()).toStdString();
    return seen;
  }

  // The lab's VPN server, by address or by any other name for it.
  QString Link(const char* server = LabAddresses::kServer) const {
    return QStringLiteral("vless://%1@%2:%3?type=tcp&security=none&encryption=none#lab")
        .arg(QString::fromLatin1(kUserId), QString::fromLatin1(server))
        .arg(LabAddresses::kVlessTcpPort);
  }

  QTemporaryDir work_;
  std::unique_ptr<NetnsLab> lab_;
  std::string routes_before_;
  int home_ns_ = -1;
  bool entered_ = false;
  bool ownResolver_ = false;
  corvane::testing::QtTestTaskRunner runner_;
  channels::MessengerHub hub_{runner_};
  OffscreenView view_;
  channels::PluginRegistrar registrar_{hub_.pluginSide(), runner_, &view_};
  TestableVpnService service_;

  // A second link from the client to the server's namespace (10.203.0.2 to 10.203.0.1), as a
  // second router would be.
  void AddSecondLink() {
    for (const auto& [ns, argv] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {lab_->client(),
              {"ip", "link", "add", "eth-c2", "type", "veth", "peer", "name", "eth-s2", "netns",
               lab_->server()}},
             {lab_->client(), {"ip", "addr", "add", "10.203.0.2/24", "dev", "eth-c2"}},
             {lab_->server(), {"ip", "addr", "add", "10.203.0.1/24", "dev", "eth-s2"}},
             {lab_->server(), {"ip", "link", "set", "eth-s2", "up"}},
             {lab_->client(), {"ip", "link", "set", "eth-c2", "up"}}}) {
      const RunResult done = lab_->Exec(ns, argv);
      ASSERT_EQ(done.exit_code, 0) << done.output;
    }
  }

  // The link `from` goes down (its routes, the server's among them, go with it) and the
  // default route now leaves through `to` and `gateway`.
  void MoveDefaultRoute(const std::string& from, const std::string& to,
                        const std::string& gateway) {
    EXPECT_EQ(lab_->Exec(lab_->client(), {"ip", "link", "set", to, "up"}).exit_code, 0);
    EXPECT_EQ(lab_->Exec(lab_->client(), {"ip", "link", "set", from, "down"}).exit_code, 0);
    EXPECT_EQ(
        lab_->Exec(lab_->client(), {"ip", "route", "replace", "default", "via", gateway, "dev", to})
            .exit_code,
        0);
  }

  // While connected, with a network watch in place: the default route moves to the second link
  // (AddSecondLink) and its router, and the tunnel follows by itself, its server then reached
  // through the new gateway outside the tunnel. How long until the tunnel carried again.
  std::chrono::milliseconds FollowTheDefaultRouteToTheSecondLink() {
    auto changedAt = std::chrono::steady_clock::now();
    const std::vector<tesmir::VpnConnectionState> seen = RecordStatesWhile([&] {
      MoveDefaultRoute("eth-c", "eth-c2", "10.203.0.1");
      changedAt = std::chrono::steady_clock::now();
      // The site is asked (a blocking fetch) only once the tunnel is being brought back.
      return corvane::testing::runUntil([&] { return service_.isReconnecting(); }, 10s) &&
             corvane::testing::runUntil(
                 [&] {
                   return service_.connectionState() == tesmir::VpnConnectionState::connected &&
                          SiteReachable();
                 },
                 30s);
    });
    const auto took = std::chrono::steady_clock::now() - changedAt;
    EXPECT_FALSE(seen.empty());
    if (!seen.empty()) {
      EXPECT_EQ(seen.front(), tesmir::VpnConnectionState::reconnecting);
      EXPECT_EQ(seen.back(), tesmir::VpnConnectionState::connected);
    }
    const RunResult route =
        lab_->Exec(lab_->client(), {"ip", "route", "get", LabAddresses::kServer});
    EXPECT_NE(route.output.find("via 10.203.0.1 dev eth-c2"), std::string::npos) << route.output;
    return std::chrono::duration_cast<std::chrono::milliseconds>(took);
  }
};

}  // namespace e2e
