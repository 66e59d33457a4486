// The tunnel mode's failure paths with real processes: whatever step fails, the start
// reports why, and no child, temporary file or system change is left. (The working tunnel
// is tested end to end in tests/e2e, in network namespaces.)
#include "vpn_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "network.h"
#include "system_tool.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A network whose device never shows up unless told; it records every change asked of it.
class StubNetwork : public platform::TunNetwork {
 public:
  explicit StubNetwork(bool admin, std::vector<std::string>* changes)
      : admin_(admin), changes_(changes) {}
  // The device is there at once, and the step `hanging_step` ("address", "delete") runs a
  // system tool that hangs.
  StubNetwork(std::vector<std::string>* changes, std::string hanging_step)
      : admin_(true), device_(true), hanging_step_(std::move(hanging_step)), changes_(changes) {}
  bool HasAdminRights(std::string* why) override {
    if (!admin_ && why) *why = "TUN mode needs root or the CAP_NET_ADMIN capability";
    return admin_;
  }
  bool DeviceExists(const std::string&) override { return device_; }
  bool AddressDevice(const std::string&, const std::string&, int, std::string*) override {
    if (hanging_step_ == "address") return Hang();
    changes_->push_back("address");
    return true;
  }
  platform::DefaultGateway FindDefaultGateway(const std::string&) override {
    return {"10.9.9.1", "eth9"};
  }
  std::vector<platform::TunRoute> TunnelRoutes(const std::string&, const std::string&,
                                               int) override {
    return {};
  }
  // Routes that are in: what is left in `changes` once a run is undone.
  bool RouteExists(const platform::TunRoute& route) override {
    return std::find(changes_->begin(), changes_->end(), "route " + route.destination) !=
           changes_->end();
  }
  bool AddRoute(const platform::TunRoute& route, std::string*) override {
    changes_->push_back("route " + route.destination);
    return true;
  }
  bool DeleteRoute(const platform::TunRoute& route, std::string*) override {
    if (hanging_step_ == "delete") return Hang();
    changes_->erase(std::find(changes_->begin(), changes_->end(), "route " + route.destination));
    return true;
  }
  bool CanSetDeviceDns(std::string*) override { return false; }
  bool SetDeviceDns(const std::string&, const std::vector<std::string>&, std::string*) override {
    changes_->push_back("dns");
    return true;
  }
  bool ClearDeviceDns(const std::string&, std::string*) override { return true; }
  std::string Scope() override { return "test"; }
  bool SameScope(const std::string& recorded) override { return recorded == "test"; }

 private:
  bool Hang() {
    return platform::RunTool("/bin/sleep", {"30"}, 20s, 1024, &tool_deadline()).exit_code == 0;
  }

  bool admin_;
  bool device_ = false;
  std::string hanging_step_;
  std::vector<std::string>* changes_;
};

// Children of this process, over all its threads.
std::vector<std::string> Children() {
  std::vector<std::string> children;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (std::string pid; in >> pid;) children.push_back(pid);
  }
  return children;
}

// True when a child of this process runs `program` (its first argument, as given).
bool RunsChild(const std::string& program) {
  for (const auto& pid : Children()) {
    std::ifstream in("/proc/" + pid + "/cmdline");
    std::string first;
    std::getline(in, first, '\0');
    if (first == program) return true;
  }
  return false;
}

std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_directory()) files.push_back(it->path());
  }
  return files;
}

class VpnServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vpn_service_test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The service's temporary files go under here.
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    // Without the rights the service asks the tunnel helper; none answers here.
    ::setenv("TESMIR_VPN_HELPER_SOCKET", (dir_ / "no-helper.sock").c_str(), 1);
    const uint16_t port = platform::FindFreePort();
    config_ = R"({"inbounds": [{"tag": "socks", "listen": "127.0.0.1", "port": )" +
              std::to_string(port) + R"(, "protocol": "socks"}],
      "outbounds": [{"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address":
        "192.0.2.1", "port": 443, "users": [{"id": "5f2c6a1e-8d3b-4c7a-9e10-2b4d6f8a0c1e",
        "encryption": "none"}]}]}}, {"tag": "direct", "protocol": "freedom"}]})";
    // A tun2socks that runs but never makes the device.
    silent_tun2socks_ = dir_ / "silent_tun2socks";
    std::ofstream(silent_tun2socks_) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(silent_tun2socks_, fs::perms::owner_all);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TESMIR_VPN_HELPER_SOCKET");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path dir_;
  std::string config_;
  fs::path silent_tun2socks_;
  const fs::path xray_ = fs::path(TUN_TEST_TOOLS_DIR) / "bin" / "xray";
};

TEST_F(VpnServiceTest, MissingExecutablesRefuseTheStart) {
  std::vector<std::string> changes;
  struct Case {
    std::optional<fs::path> xray, tun2socks;
    const char* reason;
  } cases[] = {{std::nullopt, fs::path("/bin/true"), "the Xray core executable was not found"},
               {xray_, std::nullopt, "the tun2socks executable was not found"}};
  for (const auto& c : cases) {
    VpnService service(c.xray, c.tun2socks, std::make_unique<StubNetwork>(true, &changes),
                       dir_ / "corvane_vpn" / "tun_changes.record");
    EXPECT_FALSE(service.Start(config_));
    std::string reason;
    EXPECT_FALSE(service.WaitUntilServing(1s, &reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_FALSE(service.IsRunning());
  }
}

TEST_F(VpnServiceTest, AFailedStepLeavesNoChildNoFileAndNoChange) {
  struct Case {
    const char* name;
    bool admin;
    fs::path xray, tun2socks;
    std::string reason;
    std::string code;  // only a refusal of the helper has one: its line is the user's
    const char* step;  // the step the log names, in its one line about the failure
  } cases[] = {
      {"no administrator rights and no helper", false, xray_, "/bin/true",
       "سرویس تونل تسمیر در دسترس نیست؛ بستهٔ tesmir-vpn را دوباره نصب کنید.",
       "TUNNEL_HELPER_UNAVAILABLE", "prepare the network"},
      {"core exits at once", true, "/bin/false", silent_tun2socks_,
       "the core exited at start with code 1", "", "configure the device"},
      {"tun2socks exits at once", true, xray_, "/bin/false",
       "tun2socks exited before creating the device corvane_tun", "", "configure the device"},
      {"no device within the wait", true, xray_, silent_tun2socks_,
       "tun2socks did not create the device corvane_tun in time", "", "configure the device"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> changes;
    VpnService service(c.xray, c.tun2socks, std::make_unique<StubNetwork>(c.admin, &changes),
                       dir_ / "corvane_vpn" / "tun_changes.record");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(service.Start(config_)) << c.name;
    std::string reason;
    EXPECT_FALSE(service.WaitUntilServing(10s, &reason)) << c.name;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reason, c.reason) << c.name;
    std::vector<std::string> failures;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" failed: ") != std::string::npos) failures.push_back(line);
    }
    ASSERT_EQ(failures.size(), 1u) << c.name << "\n" << log;
    EXPECT_EQ(failures[0].rfind(std::string("[VpnService] ") + c.step + " failed: ", 0), 0u)
        << failures[0];
    EXPECT_EQ(service.StartFailureCode(), c.code) << c.name;
    EXPECT_FALSE(service.IsRunning()) << c.name;
    EXPECT_EQ(Children(), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(FilesUnder(dir_ / "corvane_vpn"), std::vector<fs::path>{}) << c.name;
    EXPECT_EQ(changes, std::vector<std::string>{}) << c.name;
    service.Stop();
  }
}

// Values of the wrong type where the edits look ("tag", "protocol", "address") and text
// that is no JSON object: the start fails with one line, the program goes on.
TEST_F(VpnServiceTest, AConfigurationOfTheWrongShapeFailsTheStartWithOneLine) {
  const std::string port = std::to_string(platform::FindFreePort());
  const std::string server =
      R"({"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "192.0.2.1",
          "port": 443, "users": [{"id": "5f2c6a1e-8d3b-4c7a-9e10-2b4d6f8a0c1e"}]}]}})";
  const std::string configs[] = {
      R"({"inbounds": [{"tag": "socks", "protocol": "socks", "port": )" + port +
          R"(}], "outbounds": [)" + server + R"(, {"tag": 5, "protocol": "freedom"}]})",
      R"({"inbounds": [{"tag": 7, "protocol": ["socks"], "port": )" + port +
          R"(}], "outbounds": [)" + server + R"(, {"tag": "direct", "protocol": "freedom"}]})",
      R"({"inbounds": [{"protocol": "socks", "port": )" + port + R"(}], "outbounds": [)" + server +
          R"(, {"protocol": "vless", "settings": {"vnext": [{"address": {"a": 1}}]}}]})",
      R"({"outbounds": [{"protocol": "vless", "settings": {"vnext": [{"address": 9}]}}]})",
      R"(["not", "an", "object"])",
      R"({"inbounds": [}")",
  };
  for (const auto& config : configs) {
    std::vector<std::string> changes;
    VpnService service(xray_, silent_tun2socks_, std::make_unique<StubNetwork>(true, &changes),
                       dir_ / "corvane_vpn" / "tun_changes.record");
    ASSERT_TRUE(service.Start(config)) << config;
    std::string reason;
    EXPECT_FALSE(service.WaitUntilServing(10s, &reason)) << config;
    EXPECT_FALSE(reason.empty()) << config;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    EXPECT_EQ(reason.find("socks"), std::string::npos) << "no configuration text: " << reason;
    service.Stop();
    EXPECT_EQ(Children(), std::vector<std::string>{}) << config;
  }
}

// A system tool that hangs (each run waits out its own time-out) holds up neither a stop
// during a start nor the teardown of a run: the stop ends within its bound, and what was
// not undone stays on record for the next start.
TEST_F(VpnServiceTest, AHangingToolDoesNotHoldUpTheStop) {
  for (const char* step : {"address", "delete"}) {
    std::vector<std::string> changes;
    const fs::path record = dir_ / "corvane_vpn" / "tun_changes.record";
    VpnService service(xray_, silent_tun2socks_, std::make_unique<StubNetwork>(&changes, step),
                       record);
    ASSERT_TRUE(service.Start(config_)) << step;
    std::string reason;
    if (std::string(step) == "delete") {
      ASSERT_TRUE(service.WaitUntilServing(10s, &reason)) << reason;
    } else {
      // Until the start is inside the hanging step.
      const auto until = std::chrono::steady_clock::now() + 10s;
      while (!RunsChild("/bin/sleep") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
      }
      ASSERT_TRUE(RunsChild("/bin/sleep"));
    }
    const auto stop_at = std::chrono::steady_clock::now();
    service.Stop();
    // The tool's own time-out is 20 s; the stop's bound is well under 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - stop_at, 5s) << step;
    EXPECT_FALSE(service.IsRunning()) << step;
    EXPECT_EQ(Children(), std::vector<std::string>{}) << step;
    EXPECT_EQ(fs::exists(record), std::string(step) == "delete") << step;
  }
}

TEST_F(VpnServiceTest, StopDuringTheStartEndsItAndALaterStartRunsAgain) {
  std::vector<std::string> changes;
  VpnService service(xray_, silent_tun2socks_, std::make_unique<StubNetwork>(true, &changes),
                     dir_ / "corvane_vpn" / "tun_changes.record");
  ASSERT_TRUE(service.Start(config_));
  std::this_thread::sleep_for(100ms);  // inside the wait for the device
  service.Stop();
  EXPECT_FALSE(service.IsRunning());
  std::string reason;
  EXPECT_FALSE(service.WaitUntilServing(0ms, &reason));
  EXPECT_EQ(Children(), std::vector<std::string>{});
  EXPECT_EQ(FilesUnder(dir_ / "corvane_vpn"), std::vector<fs::path>{});

  ASSERT_TRUE(service.Start(config_));
  EXPECT_TRUE(service.IsRunning());
  service.Stop();
  EXPECT_EQ(Children(), std::vector<std::string>{});
}

}  // namespace
}  // namespace corvane
