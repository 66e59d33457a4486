// The system-proxy mode against real processes: a fake core for the failures, the real
// Xray core (client and VLESS server) for the working path.
#include "proxy_service.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "network.h"
#include "proxy_record.h"
#include "system_tool.h"
#include "test_support.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

std::string FakeConfig(const std::string& mode, uint16_t port) {
  return R"({"fake_mode": ")" + mode + R"(", "inbounds": [{"tag": "in_proxy", "port": )" +
         std::to_string(port) + R"(, "protocol": "socks"}],
         "outbounds": [{"tag": "proxy", "protocol": "vless"}]})";
}

// Polls `condition` for up to `limit`; true as soon as it holds.
template <typename F>
bool Eventually(F condition, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string GSetting(const char* schema, const char* key) {
  return platform::RunTool("gsettings", {"get", schema, key}, 5s).output;
}

class ProxyServiceTest : public ::testing::Test {
 protected:
  testing::IsolatedGSettings gsettings_;
};

TEST_F(ProxyServiceTest, RefusesWithoutACoreOrWithAnUnbalancedConfiguration) {
  ProxyService no_core(std::nullopt);
  EXPECT_FALSE(no_core.Start("{}"));
  std::string reason;
  EXPECT_FALSE(no_core.WaitUntilServing(1s, &reason));
  EXPECT_EQ(reason, "the Xray core executable was not found");

  ProxyService service(testing::FakeXray());
  EXPECT_FALSE(service.Start("{\"a\": ["));
  EXPECT_FALSE(service.WaitUntilServing(1s, &reason));
  EXPECT_EQ(reason, "the configuration is not valid JSON");
}

TEST_F(ProxyServiceTest, ACoreThatExitsAtOnceFailsTheStartAndLeavesNothingBehind) {
  ProxyService service(testing::FakeXray());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(service.Start(FakeConfig("exit", platform::FindFreePort())));
  std::string reason;
  EXPECT_FALSE(service.WaitUntilServing(10s, &reason));
  EXPECT_EQ(reason, "the core exited at start with code 3");
  EXPECT_TRUE(Eventually([&] { return !service.IsRunning(); }));
  service.Stop();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Failed to start Xray process"), std::string::npos);
  EXPECT_EQ(log.find("fake_mode"), std::string::npos) << "configuration text was logged";
  EXPECT_TRUE(service.temp_config_path().empty());

  // A later start works.
  const uint16_t port = platform::FindFreePort();
  ASSERT_TRUE(service.Start(FakeConfig("serve", port)));
  EXPECT_TRUE(service.WaitUntilServing(10s, &reason)) << reason;
  EXPECT_TRUE(platform::CanConnect("127.0.0.1", service.socks_port(), 1s));
  service.Stop();
}

TEST_F(ProxyServiceTest, ACoreThatNeverListensFailsAfterTheBoundAndIsEnded) {
  ProxyService service(testing::FakeXray());
  ASSERT_TRUE(service.Start(FakeConfig("hang", platform::FindFreePort())));
  std::string reason;
  EXPECT_FALSE(service.WaitUntilServing(15s, &reason));
  EXPECT_NE(reason.find("did not open its local SOCKS port"), std::string::npos) << reason;
  EXPECT_FALSE(service.IsRunning());
  service.Stop();
}

// The children of this process, over all its threads.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) children.push_back(pid);
  }
  return children;
}

TEST_F(ProxyServiceTest, AKilledCorePutsTheUsersProxyBackAtOnceAndTheNextStartWorks) {
  ASSERT_EQ(platform::RunTool("gsettings", {"set", "org.gnome.system.proxy", "mode", "'auto'"}, 5s)
                .exit_code,
            0);
  ProxyService service(testing::FakeXray());
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(service.Start(FakeConfig("serve", platform::FindFreePort())));
  std::string reason;
  ASSERT_TRUE(service.WaitUntilServing(10s, &reason)) << reason;
  ASSERT_TRUE(
      Eventually([] { return GSetting("org.gnome.system.proxy", "mode") == "'manual'\n"; }));
  EXPECT_TRUE(std::filesystem::exists(ProxyService::DefaultRecordPath()));
  const auto children = Children();
  ASSERT_EQ(children.size(), 1u) << "the core is the only child";
  ASSERT_EQ(::kill(children[0], SIGKILL), 0);
  // Within 2 s the user's setting is back, not pointing at a dead port until a stop.
  EXPECT_TRUE(
      Eventually([] { return GSetting("org.gnome.system.proxy", "mode") == "'auto'\n"; }, 2s));
  EXPECT_TRUE(Eventually([&] { return !service.IsRunning(); }));
  EXPECT_FALSE(std::filesystem::exists(ProxyService::DefaultRecordPath()));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Xray process exited unexpectedly"), std::string::npos);
  service.Stop();
  EXPECT_EQ(GSetting("org.gnome.system.proxy", "mode"), "'auto'\n");
  ASSERT_TRUE(service.Start(FakeConfig("serve", platform::FindFreePort())));
  EXPECT_TRUE(service.WaitUntilServing(10s, &reason)) << reason;
  service.Stop();
}

TEST_F(ProxyServiceTest, TheProxyLeftSetByAProgramThatDiedIsPutBackAtTheNextLoad) {
  ASSERT_EQ(platform::RunTool("gsettings", {"set", "org.gnome.system.proxy", "mode", "'auto'"}, 5s)
                .exit_code,
            0);
  const auto saved = platform::SaveSystemProxy();
  ASSERT_TRUE(saved);
  // What a run leaves when the program is killed while it runs: the record, and the setting
  // pointing at a core that is gone.
  std::string error;
  ASSERT_TRUE(WriteProxyRecord(ProxyService::DefaultRecordPath(), *saved, &error)) << error;
  ASSERT_TRUE(platform::SetSystemProxy("localhost", 10807, ProxyService::BypassList()));
  ASSERT_EQ(GSetting("org.gnome.system.proxy", "mode"), "'manual'\n");

  ProxyService next_load(testing::FakeXray());
  next_load.RecoverFromCrash();
  EXPECT_EQ(GSetting("org.gnome.system.proxy", "mode"), "'auto'\n");
  EXPECT_FALSE(std::filesystem::exists(ProxyService::DefaultRecordPath()));
  // Nothing on record: nothing is touched.
  ASSERT_EQ(platform::RunTool("gsettings", {"set", "org.gnome.system.proxy", "mode", "'none'"}, 5s)
                .exit_code,
            0);
  next_load.RecoverFromCrash();
  EXPECT_EQ(GSetting("org.gnome.system.proxy", "mode"), "'none'\n");
}

// A record that names other settings than the proxy's own, or holds no record at all, is
// dropped at the next load and changes nothing.
TEST_F(ProxyServiceTest, ACorruptProxyRecordIsDroppedAndChangesNothing) {
  ASSERT_EQ(platform::RunTool("gsettings", {"set", "org.gnome.system.proxy", "mode", "'none'"}, 5s)
                .exit_code,
            0);
  const std::string records[] = {
      R"({"format": "corvane-proxy-record 1", "values": [["org.gnome.desktop.interface gtk-theme", "'x'"]]})",
      R"({"format": "corvane-proxy-record 1", "values": [["org.gnome.system.proxy mode", "'auto'"],
          ["org.gnome.system.proxy.socks port", "1\n2"]]})",
      R"({"format": "corvane-proxy-record 1", "values": [["org.gnome.system.proxy mode", 5]]})",
      "not json at all",
  };
  for (const auto& record : records) {
    std::filesystem::create_directories(ProxyService::DefaultRecordPath().parent_path());
    std::ofstream(ProxyService::DefaultRecordPath()) << record;
    ProxyService next_load(testing::FakeXray());
    next_load.RecoverFromCrash();
    EXPECT_EQ(GSetting("org.gnome.system.proxy", "mode"), "'none'\n") << record;
    EXPECT_FALSE(std::filesystem::exists(ProxyService::DefaultRecordPath())) << record;
  }
}

TEST_F(ProxyServiceTest, CountersArePolledOnceASecondAndZeroBeforeAndAfter) {
  ProxyService service(testing::FakeXray());
  int64_t up = -1;
  int64_t down = -1;
  service.GetTrafficStats(up, down);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 0);
  ASSERT_TRUE(service.Start(FakeConfig("serve", platform::FindFreePort())));
  ASSERT_TRUE(service.WaitUntilServing(10s, nullptr));
  ASSERT_TRUE(Eventually([&] {
    service.GetTrafficStats(up, down);
    return up >= 2000;
  }));
  EXPECT_EQ(down, up * 3);
  service.Stop();
  service.GetTrafficStats(up, down);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 0);
}

// Delay probes come from workers of their own while starts and stops replace and close the
// core: they must only ever see a live child or none (run under the asan preset too).
TEST_F(ProxyServiceTest, DelayProbesRacingStartsAndStopsNeverTouchAFreedCore) {
  ProxyService service(testing::FakeXray());
  std::atomic<bool> done{false};
  std::atomic<int> probes{0};
  std::thread prober([&] {
    while (!done) {
      service.GetConnectedServerDelay("http://127.0.0.1:9/");
      ++probes;
    }
  });
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(
        service.Start(FakeConfig(round % 3 == 2 ? "exit" : "serve", platform::FindFreePort())));
    service.WaitUntilServing(10s, nullptr);
    service.Stop();
  }
  done = true;
  prober.join();
  EXPECT_GT(probes, 0);
}

TEST_F(ProxyServiceTest, TheVersionComesFromTheCore) {
  EXPECT_EQ(ProxyService(testing::FakeXray()).GetCoreVersion(), "9.8.7");
  EXPECT_EQ(ProxyService(testing::RealXray()).GetCoreVersion(), "26.3.27");
  EXPECT_EQ(ProxyService(std::nullopt).GetCoreVersion(), "Unknown");
}

// The working path: real core, real VLESS server, real HTTP behind it.
class RealCoreTest : public ProxyServiceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(testing::RealXray())) << "run scripts/setup";
    ASSERT_TRUE(server_.serving());
  }
  testing::LocalHttpServer http_;
  testing::VlessServer server_;
};

TEST_F(RealCoreTest, CarriesTrafficMovesBusyPortsAndPutsEverythingBack) {
  // The user's proxy setting before the run.
  ASSERT_EQ(platform::RunTool("gsettings", {"set", "org.gnome.system.proxy", "mode", "'auto'"}, 5s)
                .exit_code,
            0);
  // The configuration's own ports are taken by someone else.
  testing::PortHolder socks_holder(10807);
  testing::PortHolder api_holder(10085);
  ASSERT_TRUE(socks_holder.holding() && api_holder.holding());
  ASSERT_FALSE(platform::IsPortFree(10807));
  ASSERT_FALSE(platform::IsPortFree(10085));

  ProxyService service(testing::RealXray());
  ASSERT_TRUE(service.Start(testing::ClientConfig(10807, server_.port())));
  std::string reason;
  ASSERT_TRUE(service.WaitUntilServing(10s, &reason)) << reason;
  EXPECT_NE(service.socks_port(), 10807);

  // The temporary file is private and the server's port was left alone.
  const auto file = service.temp_config_path();
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::ifstream in(file);
  const std::string written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(written.find("\"port\": " + std::to_string(server_.port())), std::string::npos);
  EXPECT_EQ(written.find("\"api\""), std::string::npos) << "no API: nothing uses it";

  // The system proxy follows the answer, within a moment.
  EXPECT_TRUE(
      Eventually([] { return GSetting("org.gnome.system.proxy", "mode") == "'manual'\n"; }));
  EXPECT_EQ(GSetting("org.gnome.system.proxy.socks", "port"),
            std::to_string(service.socks_port()) + "\n");

  EXPECT_EQ(testing::FetchThroughSocks(service.socks_port(), http_.port()), "hello from tesmir");
  int64_t up = 0;
  int64_t down = 0;
  EXPECT_TRUE(Eventually([&] {
    service.GetTrafficStats(up, down);
    return up > 0 && down > 0;
  }));
  EXPECT_EQ(service.GetCoreVersion().rfind("Xray 26.3.27", 0), 0u);
  const int delay =
      service.GetConnectedServerDelay("http://127.0.0.1:" + std::to_string(http_.port()) + "/x");
  EXPECT_GE(delay, 0);

  service.Stop();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(GSetting("org.gnome.system.proxy", "mode"), "'auto'\n");
  EXPECT_EQ(service.GetConnectedServerDelay("http://127.0.0.1/"), -1);
  service.GetTrafficStats(up, down);
  EXPECT_EQ(up + down, 0);
}

// The counters are the bytes a download really carried (each byte once: the core counts it
// at the inbound and again at the outbound).
TEST_F(RealCoreTest, TheCountersMatchTheBytesADownloadCarried) {
  ProxyService service(testing::RealXray());
  ASSERT_TRUE(service.Start(testing::ClientConfig(platform::FindFreePort(), server_.port())));
  ASSERT_TRUE(service.WaitUntilServing(10s, nullptr));
  const std::size_t received =
      testing::FetchThroughSocks(service.socks_port(), http_.port(), "/bytes/3000000").size();
  ASSERT_EQ(received, 3000000u);
  int64_t up = 0;
  int64_t down = 0;
  // The poller reads once a second; the whole download is counted by then.
  EXPECT_TRUE(Eventually([&] {
    service.GetTrafficStats(up, down);
    return down >= static_cast<int64_t>(received);
  }));
  EXPECT_LE(down, static_cast<int64_t>(received) * 105 / 100) << "counted more than carried";
  EXPECT_GT(up, 0);
  EXPECT_LT(up, 10000) << "one request went up";
  service.Stop();
}

TEST_F(RealCoreTest, StatelessDelayRunsBesideARunningCoreOnItsOwnPorts) {
  const std::string config = testing::ClientConfig(platform::FindFreePort(), server_.port());
  ProxyService service(testing::RealXray());
  ASSERT_TRUE(service.Start(config));
  ASSERT_TRUE(service.WaitUntilServing(10s, nullptr));
  const std::string url = "http://127.0.0.1:" + std::to_string(http_.port()) + "/";
  // The same configuration again: its SOCKS port is the running core's.
  EXPECT_GE(service.MeasureDelayStateless(config, url), 0);
  EXPECT_TRUE(service.IsRunning());
  EXPECT_EQ(testing::FetchThroughSocks(service.socks_port(), http_.port()), "hello from tesmir");
  service.Stop();

  struct Case {
    const char* name;
    std::string config;
    std::string url;
  } failures[] = {
      {"unbalanced configuration", "{", url},
      {"not a URL", config, "mailto:x"},
      {"server down", testing::ClientConfig(10807, platform::FindFreePort()), url},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(service.MeasureDelayStateless(c.config, c.url), -1) << c.name;
  }
  // https: the answer is the server's first TLS record.
  testing::LocalHttpServer tls;
  EXPECT_GE(service.MeasureDelayStateless(
                config, "https://127.0.0.1:" + std::to_string(tls.port()) + "/generate_204"),
            0);
  EXPECT_EQ(tls.requests(), 1);
}

}  // namespace
}  // namespace corvane
