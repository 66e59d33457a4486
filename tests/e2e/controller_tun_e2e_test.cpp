// The connection controller with the real plug-in in the tunnel mode (root only): the test
// process itself moves into the lab's client namespace, so the plug-in's core, tun2socks, TUN
// device and routes all live there. A core that dies leaves the controller disconnected and
// the plug-in fully stopped, and the next connect starts from nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <iterator>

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
namespace {

using namespace std::chrono_literals;
using corvane::testing::finish;
using State = tesmir::VpnConnectionState;
namespace fs = std::filesystem;

std::string CommandLine(int pid) {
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

class ControllerTunE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: namespaces, a TUN device and routes";
    const int tun = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tun < 0) GTEST_SKIP() << "no TUN support here";
    ::close(tun);
    corvane::testing::ensureApplication();
    ASSERT_TRUE(work_.isValid());
    const fs::path work = work_.path().toStdString();
    // The plug-in's private temporary folder.
    fs::create_directory(work / "runtime");
    qputenv("XDG_RUNTIME_DIR", (work / "runtime").string().c_str());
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
    if (entered_) {
      finish(service_.clearUserVpnRuntimeState(), 20s);
      service_.shutdown();
      corvane::VlessPlatform::setInstance(nullptr);
      registrar_.DestroyPlugins();
      corvane::testing::runFor(50ms);
      ::setns(home_ns_, CLONE_NEWNET);
    }
    if (home_ns_ >= 0) ::close(home_ns_);
    lab_.reset();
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

  QString Link() const {
    return QStringLiteral("vless://%1@%2:%3?type=tcp&security=none&encryption=none#lab")
        .arg(QString::fromLatin1(kUserId), QString::fromLatin1(LabAddresses::kServer))
        .arg(LabAddresses::kVlessTcpPort);
  }

  QTemporaryDir work_;
  std::unique_ptr<NetnsLab> lab_;
  std::string routes_before_;
  int home_ns_ = -1;
  bool entered_ = false;
  corvane::testing::QtTestTaskRunner runner_;
  channels::MessengerHub hub_{runner_};
  OffscreenView view_;
  channels::PluginRegistrar registrar_{hub_.pluginSide(), runner_, &view_};
  TestableVpnService service_;
};

TEST_F(ControllerTunE2eTest, ACoreThatDiesLeavesNothingAndTheNextConnectWorks) {
  ASSERT_FALSE(SiteReachable()) << "the site must be out of the client's reach on its own";
  ASSERT_EQ(finish(service_.importConfig(Link())).errorText(), "");
  ASSERT_EQ(finish(service_.connect(), 30s).errorText(), "");
  ASSERT_EQ(service_.connectionState(), State::connected);
  ASSERT_TRUE(SiteReachable());

  int core = 0;
  for (const int pid : Children()) {
    const std::string command = CommandLine(pid);
    if (command.find("xray") != std::string::npos && command.find(" api ") == std::string::npos) {
      core = pid;
    }
  }
  ASSERT_NE(core, 0) << "no core in the client namespace";
  ASSERT_EQ(::kill(core, SIGKILL), 0);
  const bool ended = corvane::testing::runUntil(
      [&] { return service_.connectionState() == State::disconnected && Children().empty(); }, 15s);
  std::string left;
  for (const int pid : Children()) left += CommandLine(pid) + "\n";
  ASSERT_TRUE(ended) << "state " << static_cast<int>(service_.connectionState()) << ", left:\n"
                     << left;
  EXPECT_FALSE(service_.errorMessage().has_value());
  ExpectNothingLeft();
  EXPECT_FALSE(SiteReachable());

  // The next connect starts from nothing and carries traffic again.
  ASSERT_EQ(finish(service_.connect(), 30s).errorText(), "");
  EXPECT_EQ(service_.connectionState(), State::connected);
  EXPECT_TRUE(SiteReachable());
  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  ExpectNothingLeft();
}

}  // namespace
}  // namespace e2e
