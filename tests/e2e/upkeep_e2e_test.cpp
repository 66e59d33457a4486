// The real program keeps the tunnel it was asked for and tells the truth about it, inside a
// namespace lab of its own (root only), signed in to devserver as the seeded user whose device
// this computer is: a VPN server that turns connections away for 20 s is reconnected without a
// press, a device revoked at the backend while connected is named on the home screen, and with
// "connect at start" on the program connects by itself once signed in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_lab_test.h"
#include "kill_switch_rules.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string kReconnecting = "در حال اتصال دوباره";
const std::string kRevoked = "این دستگاه از اشتراک حذف شده است";
const std::string kBlocked = "اینترنت بسته است";

class UpkeepE2eTest : public AppLabTest {
 protected:
  UpkeepE2eTest() : AppLabTest("upkeep-e2e") {}

  // Signed in with this computer provisioned under "sub-active". The tunnel's check asks the
  // lab's site for its answer.
  void StartSignedIn(bool connectAtStart = false) {
    fs::create_directories(app_->ConfigFolder() / "Tesmir");
    std::ofstream(app_->ConfigFolder() / "Tesmir" / "Tesmir VPN.ini")
        << "[General]\n"
        << "tesmir_vpn_device_id=" << kSeededDeviceId << "\n"
        << "tesmir_active_subscription_id_user_active-user=sub-active\n"
        << "tesmir_connect_at_start=" << (connectAtStart ? "true" : "false") << "\n";
    const std::string site = "http://" + std::string(LabAddresses::kSite) + ":" +
                             std::to_string(LabAddresses::kSitePort) + "/";
    ASSERT_TRUE(app_->StartProgram({{"TESMIR_PROBE_URL", site}}));
    ASSERT_TRUE(app_->SignIn("active@tesmir.test", "active-password"));
    ASSERT_EQ(app_->WaitFor("homeModel", "hasConfig", "true"), "true");
  }

  // As above, then connected with one press.
  void StartConnected() {
    StartSignedIn();
    ASSERT_EQ(app_->WaitFor("configCard", "enabled", "true"), "true");
    ASSERT_EQ(app_->Get("statusLine", "text"), kDisconnected);
    ASSERT_EQ(app_->Command("click bigButton"), "ok");
    ASSERT_EQ(app_->WaitFor("statusLine", "text", kConnected, 40s), kConnected);
    ASSERT_TRUE(FetchSite());
  }

  // The VPN server's port answers every packet with a reset, as a stopped server would
  // (`turnAway` false: it serves again).
  void TurnConnectionsAway(bool turnAway) {
    const RunResult changed =
        lab_->Exec(lab_->server(), {"iptables", turnAway ? "-I" : "-D", "INPUT", "-p", "tcp",
                                    "--dport", std::to_string(LabAddresses::kVlessTcpPort), "-j",
                                    "REJECT", "--reject-with", "tcp-reset"});
    ASSERT_EQ(changed.exit_code, 0) << changed.output;
  }

  // devserver's API as the signed-in user elsewhere (the web, another device), over curl in
  // the client namespace; the response body, `headers` the response headers when asked.
  std::string Api(const std::string& path, const Json& body, std::string* headers = nullptr) {
    std::vector<std::string> argv{"curl",
                                  "-sS",
                                  "-m",
                                  "15",
                                  "-X",
                                  "POST",
                                  "-H",
                                  "X-Appwrite-Project: tesmir",
                                  "-H",
                                  "Content-Type: application/json",
                                  "--data-binary",
                                  body.dump()};
    if (!session_.empty()) {
      argv.push_back("-H");
      argv.push_back("X-Appwrite-Session: " + session_);
    }
    if (headers) argv.push_back("-i");
    argv.push_back(app_->Endpoint() + path);
    std::string output = lab_->Exec(lab_->client(), argv).output;
    if (headers) {
      const auto end = output.find("\r\n\r\n");
      *headers = output.substr(0, end);
      output = end == std::string::npos ? "" : output.substr(end + 4);
    }
    return output;
  }

  void RevokeThisDeviceElsewhere() {
    std::string headers;
    Api("/account/sessions/email",
        {{"email", "active@tesmir.test"}, {"password", "active-password"}}, &headers);
    const std::string marker = "X-Fallback-Cookies: ";
    const auto at = headers.find(marker);
    ASSERT_NE(at, std::string::npos) << headers;
    const std::string cookies =
        headers.substr(at + marker.size(), headers.find("\r\n", at) - at - marker.size());
    session_ = Json::parse(cookies).value("a_session_tesmir", "");
    ASSERT_FALSE(session_.empty());
    const Json request = {
        {"action", "revoke"}, {"deviceId", kSeededDeviceId}, {"subscriptionId", "sub-active"}};
    const Json execution = Json::parse(
        Api("/functions/vpn-provision/executions", {{"body", request.dump()}, {"async", false}}),
        nullptr, false);
    ASSERT_TRUE(execution.is_object());
    const std::string response = execution.value("responseBody", "");
    EXPECT_NE(response.find("\"revoked\":true"), std::string::npos) << response;
  }

  std::string session_;
};

TEST_F(UpkeepE2eTest, WithConnectAtStartOnTheProgramConnectsWithoutAPress) {
  StartSignedIn(/*connectAtStart=*/true);
  ASSERT_EQ(app_->WaitFor("statusLine", "text", kConnected, 40s), kConnected);
  EXPECT_TRUE(FetchSite());
  ASSERT_EQ(app_->Command("close"), "ok");
  EXPECT_EQ(app_->FinishProgram(30s), std::optional<int>(0));
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
}

TEST_F(UpkeepE2eTest, AServerAwayFor20SecondsIsReconnectedWithoutAPress) {
  StartConnected();
  TurnConnectionsAway(true);
  // Nothing comes in: within the idle limit and a probe the screen stops claiming a tunnel.
  EXPECT_EQ(app_->WaitFor("statusLine", "text", kReconnecting, 20s), kReconnecting);
  std::this_thread::sleep_for(20s);  // the server's absence, not a wait for the program
  TurnConnectionsAway(false);
  EXPECT_EQ(app_->WaitFor("statusLine", "text", kConnected, 40s), kConnected);
  bool reached = false;
  for (int i = 0; i < 20 && !reached; ++i) {
    reached = FetchSite();
    if (!reached) std::this_thread::sleep_for(500ms);
  }
  EXPECT_TRUE(reached) << "the site was not reached through the tunnel again";
  ASSERT_EQ(app_->Command("close"), "ok");
  EXPECT_EQ(app_->FinishProgram(30s), std::optional<int>(0));
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
}

TEST_F(UpkeepE2eTest, ADeviceRevokedWhileConnectedIsNamedOnTheHomeScreen) {
  StartConnected();
  RevokeThisDeviceElsewhere();
  // The lab's server knows one fixed user and is not told of revocations: turning the
  // connections away stands in for the server dropping the revoked device.
  TurnConnectionsAway(true);
  ASSERT_EQ(app_->WaitFor("statusLine", "text", kRevoked, 20s), kRevoked);
  // Without its configuration the big button leads to the configurations page, where the
  // subscription is chosen again or renewed.
  EXPECT_EQ(app_->Get("homeModel", "hasConfig"), "false");
  EXPECT_EQ(app_->Get("homeModel", "connected"), "false");
  ASSERT_EQ(app_->WaitFor("statusLine", "opacity", "1"), "1");  // its fade has ended
  const fs::path png = work_ / "revoked-home.png";
  ASSERT_EQ(app_->Command("grab " + png.string()), "ok");
  ASSERT_TRUE(fs::exists(png));
  EXPECT_GT(fs::file_size(png), 10000u);
  fs::copy_file(png, fs::temp_directory_path() / "upkeep-e2e-revoked-home.png",
                fs::copy_options::overwrite_existing);
  // The tunnel is gone and the machine is as before.
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
  ASSERT_EQ(app_->Command("close"), "ok");
  EXPECT_EQ(app_->FinishProgram(30s), std::optional<int>(0));
}

TEST_F(UpkeepE2eTest, AKillSwitchLeftByAProgramThatDiedIsShownWithTheWayToLetTrafficGo) {
  // What a program that died with the kill switch on leaves behind: the hold, by the same rules.
  std::string why;
  const auto rules =
      tesmir::helper::KillSwitchRuleset({LabAddresses::kServer}, {}, {"10.200.0.2/24"}, &why);
  ASSERT_TRUE(rules) << why;
  const auto held = [&] {
    return lab_->Exec(lab_->client(), {"nft", "list", "table", "inet", "tesmir_killswitch"})
               .exit_code == 0;
  };
  const RunResult made = lab_->Exec(lab_->client(), {"nft", *rules});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  ASSERT_TRUE(held());

  // The program sees it at start and says so; the backend (here on loopback) still answers.
  StartSignedIn();
  ASSERT_EQ(app_->WaitFor("statusLine", "text", kBlocked, 20s), kBlocked);
  ASSERT_EQ(app_->WaitFor("releaseTrafficButton", "visible", "true"), "true");
  ASSERT_EQ(app_->WaitFor("statusLine", "opacity", "1"), "1");
  // The sign-in's cross-fade has ended.
  ASSERT_TRUE(app_->WaitUntilGone("loginScreen"));
  ASSERT_EQ(app_->WaitFor("homeScreen", "opacity", "1"), "1");
  const fs::path png = work_ / "blocked-home.png";
  ASSERT_EQ(app_->Command("grab " + png.string()), "ok");
  ASSERT_TRUE(fs::exists(png));
  fs::copy_file(png, fs::temp_directory_path() / "upkeep-e2e-blocked-home.png",
                fs::copy_options::overwrite_existing);

  // Letting traffic go ends the hold; the screen says plainly there is no connection.
  ASSERT_EQ(app_->Command("click releaseTrafficButton"), "ok");
  EXPECT_EQ(app_->WaitFor("statusLine", "text", kDisconnected, 20s), kDisconnected);
  EXPECT_FALSE(held());
  ASSERT_EQ(app_->Command("close"), "ok");
  EXPECT_EQ(app_->FinishProgram(30s), std::optional<int>(0));
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
}

}  // namespace
}  // namespace e2e
