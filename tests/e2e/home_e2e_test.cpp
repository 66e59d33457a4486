// The home screen end to end: the real program, signed in to a real devserver, connects with
// one press of its big button through the real Xray core and tun2socks, inside network
// namespaces the test makes (root only), and disconnects with the next press.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app_lab_test.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HomeE2eTest : public AppLabTest {
 protected:
  HomeE2eTest() : AppLabTest("home-e2e") {}

  void SetUp() override {
    AppLabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    devices_before_ = lab_->Devices(lab_->client());
  }

  // Clicks the big button as a user would and waits for the state it leads to.
  void Press(const std::string& expected) {
    ASSERT_EQ(app_->Command("click bigButton"), "ok");
    ASSERT_EQ(app_->WaitFor("statusLine", "text", expected, 40s), expected);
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
