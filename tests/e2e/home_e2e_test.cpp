// The home screen end to end: the real program, signed in to a real devserver, connects with
// one press of its big button through the real Xray core and tun2socks, inside network
// namespaces the test makes (root only), and disconnects with the next press.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app_session.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "netns_lab.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kConnected = "متصل و ایمن";
const std::string kDisconnected = "اتصال برقرار نیست";

class HomeE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the test makes network namespaces, TUN devices and routes";
    }
    if (!fs::exists("/dev/net/tun")) GTEST_SKIP() << "the kernel offers no /dev/net/tun";
    const fs::path tools = ToolsDirectory();
    ASSERT_TRUE(fs::exists(tools / "bin" / "xray")) << "no Xray core in " << tools;
    ASSERT_TRUE(fs::exists(tools / "bin" / "tun2socks")) << "no tun2socks in " << tools;

    std::string pattern = (fs::temp_directory_path() / "home-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    NetnsLab::RemoveLeftovers();
    try {
      lab_ = std::make_unique<NetnsLab>(tools, HttpSiteProgram(), DnsResolverProgram(), work_,
                                        /*quiet=*/true);
      app_ = std::make_unique<AppSession>(*lab_, work_);
    } catch (const std::exception& e) {
      FAIL() << "setting up the lab failed: " << e.what();
    }
    routes_before_ = lab_->Routes(lab_->client());
    devices_before_ = lab_->Devices(lab_->client());
  }

  void TearDown() override {
    app_.reset();
    lab_.reset();
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  // Clicks the big button as a user would and waits for the state it leads to.
  void Press(const std::string& expected) {
    ASSERT_EQ(app_->Command("click bigButton"), "ok");
    ASSERT_EQ(app_->WaitFor("statusLine", "text", expected, 40s), expected);
  }

  bool FetchSite() {
    const RunResult fetched =
        lab_->Exec(lab_->client(), {"curl", "-s", "--max-time", "10",
                                    "http://" + std::string(LabAddresses::kSite) + ":" +
                                        std::to_string(LabAddresses::kSitePort) + "/"});
    return fetched.exit_code == 0 && fetched.output == kSiteBody;
  }

  // The connected screen's counters rise while the site is fetched through the tunnel.
  void ExpectRisingCounters() {
    const std::string before = app_->Get("trafficLine", "text");
    ASSERT_TRUE(FetchSite()) << "the site was not reached through the tunnel";
    std::string after = before;
    for (int i = 0; i < 30 && after == before; ++i) {
      std::this_thread::sleep_for(200ms);
      after = app_->Get("trafficLine", "text");
    }
    EXPECT_NE(after, before) << "the counters did not move";
    EXPECT_EQ(after.rfind("↓ ", 0), 0u) << after;
  }

  fs::path work_;
  std::unique_ptr<NetnsLab> lab_;
  std::unique_ptr<AppSession> app_;
  std::string routes_before_;
  std::vector<std::string> devices_before_;
};

TEST_F(HomeE2eTest, APastedLinkConnectsWithOnePressAndDisconnectsWithTheNext) {
  ASSERT_TRUE(app_->StartProgram()) << "the program did not come up";
  ASSERT_TRUE(app_->SignIn("demo@tesmir.test", "demo-password"));
  ASSERT_EQ(app_->Get("statusLine", "text"), kDisconnected);
  ASSERT_FALSE(FetchSite()) << "the site must be out of reach without the tunnel";

  // Without a configuration the card opens the import page.
  ASSERT_TRUE(app_->ImportLink(AppSession::LabLink()));
  EXPECT_EQ(app_->Get("configPill", "visible"), "true");

  Press(kConnected);
  ExpectRisingCounters();

  Press(kDisconnected);
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
  EXPECT_EQ(lab_->Devices(lab_->client()), devices_before_);
  EXPECT_FALSE(FetchSite());

  ASSERT_EQ(app_->Command("close"), "ok");
  EXPECT_EQ(app_->FinishProgram(15s), std::optional<int>(0));
}

TEST_F(HomeE2eTest, TheProvisionedSubscriptionIsRestoredAndClosingTheWindowStopsTheTunnel) {
  // This computer was provisioned before as devserver's seeded device under "sub-active",
  // and the user activated that subscription here.
  fs::create_directories(app_->ConfigFolder() / "Tesmir");
  std::ofstream(app_->ConfigFolder() / "Tesmir" / "Tesmir VPN.ini")
      << "[General]\n"
      << "tesmir_vpn_device_id=" << kSeededDeviceId << "\n"
      << "tesmir_active_subscription_id_user_active-user=sub-active\n";
  ASSERT_TRUE(app_->StartProgram()) << "the program did not come up";
  ASSERT_TRUE(app_->SignIn("active@tesmir.test", "active-password"));
  // The restore imports the device's configuration but does not connect.
  ASSERT_EQ(app_->WaitFor("homeModel", "hasConfig", "true"), "true");
  ASSERT_EQ(app_->WaitFor("configCard", "enabled", "true"), "true");
  EXPECT_EQ(app_->Get("statusLine", "text"), kDisconnected);
  const std::string title = app_->Get("configTitle", "text");
  EXPECT_NE(title.find("Tesmir"), std::string::npos) << title;

  Press(kConnected);
  ExpectRisingCounters();

  // Closing the window while connected puts everything back before the program ends.
  ASSERT_EQ(app_->Command("close"), "ok");
  EXPECT_EQ(app_->FinishProgram(30s), std::optional<int>(0));
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
  EXPECT_EQ(lab_->Devices(lab_->client()), devices_before_);
  EXPECT_FALSE(FetchSite());
}

}  // namespace
}  // namespace e2e
