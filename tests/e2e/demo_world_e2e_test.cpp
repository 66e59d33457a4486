// The demo's world (scripts/demo_world/world.sh) end to end, as root: a device that devserver
// provisions connects through the world's real Xray server to the site behind it, its traffic
// reaches "vpn_device_usage", and once revoked it can no longer connect. The world's
// namespaces and processes are gone after Ctrl-C, and a world whose script was killed is
// cleaned away by the next one.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "corvane/url/corvane.h"
#include "e2e_lab_paths.h"
#include "test_child.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;

// "ip netns list" prints one namespace per line, its name sometimes followed by " (id: N)". Only
// the text before the first space is compared, so a name that is merely a prefix of another never
// matches. A line with no space is compared whole, since find gives npos and substr then takes
// everything.
bool NamespaceExists(const std::string& name) {
  const RunResult listed = Run({"ip", "netns", "list"});
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.substr(0, line.find(' ')) == name) return true;
  }
  return false;
}

// A world started by its script and torn down at the end by SIGTERM, which takes the same
// way out as Ctrl-C (a shell started in the background cannot catch SIGINT).
class World {
 public:
  // The script writes the ready file once its world is up. The constructor never throws: if the
  // file does not appear, env_ stays empty and ready() reports false.
  explicit World(const fs::path& work) : ready_(work / "ready"), run_dir_(work / "run") {
    child_ = std::make_unique<TestChild>(
        std::vector<std::string>{"bash", DEMO_WORLD_SCRIPT, "--build-dir", DEMO_BUILD_DIR,
                                 "--run-dir", run_dir_.string(), "--ready-file", ready_.string()},
        std::map<std::string, std::string>{{"TESMIR_TOOLS_DIR", ToolsDirectory().string()}});
    // Up to 600 rounds of 50 ms, about 30 seconds, ending early as soon as the file exists.
    for (int round = 0; round < 600 && !fs::exists(ready_); ++round) {
      std::this_thread::sleep_for(50ms);
    }
    std::ifstream in(ready_);
    // Each line is split at its first '=', so a value may itself contain '='. Lines without one
    // are skipped.
    for (std::string line; std::getline(in, line);) {
      const auto equals = line.find('=');
      if (equals != std::string::npos) env_[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  // Tears the world down even when an ASSERT leaves the test early.
  ~World() { Stop(); }

  // Backend reads devserver's URL from this key, so a world without it cannot be used.
  bool ready() const { return env_.count("TESMIR_DEMO_DEVSERVER_URL") == 1; }
  // operator[] inserts an empty value for an unknown key, which is why this is not const and why a
  // missing key reads as "".
  const std::string& env(const std::string& key) { return env_[key]; }
  pid_t pid() const { return child_->pid(); }
  std::string ClientNamespace() { return env("TESMIR_DEMO_CLIENT_NS"); }
  fs::path run_dir() const { return run_dir_; }

  // Gives whether the script ended by itself within the time.
  bool Stop() {
    // child_ is null after Stop or KillScriptOnly, so a second Stop, such as the destructor's
    // after an explicit one, sends no signal and reports true.
    if (!child_) return true;
    ::kill(child_->pid(), SIGTERM);
    // Finish gives a value only when the script exited within 30 s, so a world that hangs while
    // tearing down reports false.
    const bool ended = child_->Finish(30s).has_value();
    child_.reset();
    return ended;
  }
  // Kills the script alone, as a crash would: its world stays behind.
  void KillScriptOnly() {
    ::kill(child_->pid(), SIGKILL);
    // child_ is reset after the kill, so the destructor's Stop does nothing and the world's
    // namespaces and processes stay for the next World to clear.
    child_->Finish(5s);
    child_.reset();
  }

  RunResult InClient(const std::vector<std::string>& argv,
                     std::chrono::milliseconds timeout = 20s) {
    // Runs argv as "ip netns exec <client namespace> argv...", so curl sees the client's network,
    // not the test's.
    std::vector<std::string> full{"ip", "netns", "exec", ClientNamespace()};
    full.insert(full.end(), argv.begin(), argv.end());
    return Run(full, timeout);
  }

 private:
  fs::path ready_;
  fs::path run_dir_;
  std::unique_ptr<TestChild> child_;
  std::map<std::string, std::string> env_;
};

// devserver's REST API and functions, over curl inside the client namespace.
class Backend {
 public:
  // The URL is copied once here, so the world must already be ready.
  explicit Backend(World& world) : world_(world), url_(world.env("TESMIR_DEMO_DEVSERVER_URL")) {}

  // The response body; `headers` gets the response headers when asked.
  std::string Request(const std::string& method, const std::string& path, const Json& body,
                      std::vector<std::string> extra_headers = {}, std::string* headers = nullptr) {
    // -sS hides progress but still reports curl's own errors in the output; -m 15 bounds each
    // request at 15 seconds.
    std::vector<std::string> argv{"curl", "-sS",
                                  "-m",   "15",
                                  "-X",   method,
                                  "-H",   "X-Appwrite-Project: tesmir",
                                  "-H",   "Content-Type: application/json"};
    // Once SignIn has stored a session, every later request carries it.
    if (!session_.empty()) extra_headers.push_back("X-Appwrite-Session: " + session_);
    for (const std::string& header : extra_headers) {
      argv.push_back("-H");
      argv.push_back(header);
    }
    // A null Json sends no body; Json::object() sends "{}".
    if (!body.is_null()) {
      argv.push_back("--data-binary");
      argv.push_back(body.dump());
    }
    // -i puts the headers before the body. They are split at the first blank line: "HTTP/1.1 201
    // Created\r\nA: b\r\n\r\n{...}" gives headers up to "A: b" and a body starting at "{". With no
    // blank line, headers get everything and the body is "".
    if (headers) argv.push_back("-i");
    argv.push_back(url_ + path);
    std::string output = world_.InClient(argv).output;
    if (headers) {
      const auto end = output.find("\r\n\r\n");
      *headers = output.substr(0, end);
      output = end == std::string::npos ? "" : output.substr(end + 4);
    }
    return output;
  }

  void SignIn(const std::string& email, const std::string& password) {
    std::string headers;
    Request("POST", "/v1/account/sessions/email", {{"email", email}, {"password", password}}, {},
            &headers);
    // The session is taken from the X-Fallback-Cookies header, whose value is a JSON object of
    // cookies.
    const std::string marker = "X-Fallback-Cookies: ";
    const auto at = headers.find(marker);
    ASSERT_NE(at, std::string::npos) << headers;
    // If this header is the last line, no "\r\n" follows it; find gives npos, the unsigned length
    // becomes huge, and substr takes the rest.
    const std::string cookies =
        headers.substr(at + marker.size(), headers.find("\r\n", at) - at - marker.size());
    session_ = Json::parse(cookies).value("a_session_tesmir", "");
    ASSERT_FALSE(session_.empty());
  }

  // A synchronous execution of "vpn-provision"; its response body.
  Json Provision(const Json& body) {
    // async=false makes devserver run the function before answering. The function's own input
    // travels as a JSON string in "body".
    const Json execution = Json::parse(Request("POST", "/v1/functions/vpn-provision/executions",
                                               {{"body", body.dump()}, {"async", false}}),
                                       nullptr, false);
    if (!execution.is_object()) return Json();
    return Json::parse(execution.value("responseBody", ""), nullptr, false);
  }

 private:
  World& world_;
  std::string url_;
  std::string session_;
};

class DemoWorldE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the world lives in network namespaces";
    // mkdtemp replaces the XXXXXX in place, which is why the writable buffer from data() is passed
    // and then read back.
    std::string pattern = (fs::temp_directory_path() / "tsmdemo-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Errors are ignored here, and work_ is still empty when SetUp skipped before creating it.
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  fs::path work_;
};

// The same id is used for provisioning, the usage lookup and revocation, so all three refer to one
// device.
constexpr const char* kDeviceId = "demo-e2e-device-0001";

TEST_F(DemoWorldE2eTest, AProvisionedDeviceConnectsCountsTrafficAndARevokedOneCannot) {
  World world(work_);
  ASSERT_TRUE(world.ready()) << "the world did not come up";
  const std::string site = world.env("TESMIR_DEMO_SITE_URL");
  // Without the tunnel the site is out of reach.
  EXPECT_NE(world.InClient({"curl", "-s", "-m", "2", site}).exit_code, 0);

  Backend backend(world);
  backend.SignIn("demo@tesmir.test", "demo-password");
  const Json activated =
      backend.Provision({{"action", "activate_free_plan"}, {"planId", "free-trial"}});
  const std::string subscription = activated.value("subscriptionId", "");
  ASSERT_FALSE(subscription.empty()) << activated.dump();
  const Json provisioned = backend.Provision({{"action", "get_or_create"},
                                              {"deviceId", kDeviceId},
                                              {"deviceName", "E2E"},
                                              {"subscriptionId", subscription}});
  const std::string link = provisioned["config"].value("uri", "");
  const std::string uuid = provisioned["config"].value("vlessUuid", "");
  ASSERT_EQ(link.rfind("vless://", 0), 0u) << provisioned.dump();
  EXPECT_NE(link.find("type=ws"), std::string::npos) << link;

  // The client's core, from the provisioned link as the application builds it.
  const fs::path config = work_ / "client.json";
  // The core gets the configuration the application itself would derive from the link.
  std::ofstream(config) << corvane::url::Corvane::parse(link)->getCompactConfiguration();
  TestChild core({"ip", "netns", "exec", world.ClientNamespace(),
                  (ToolsDirectory() / "bin" / "xray").string(), "run", "-c", config.string()},
                 {}, /*quiet=*/true);
  // --socks5-hostname lets the proxy, not the client namespace, resolve the site's host, so the
  // fetch depends on the tunnel alone.
  const auto throughTunnel = [&](const std::string& path, std::chrono::milliseconds timeout) {
    return world.InClient(
        {"curl", "-s", "-m", "5", "--socks5-hostname", "127.0.0.1:10807", "-o", "-", site + path},
        timeout);
  };
  // The server learns the device within a round of the sync.
  RunResult page;
  // At most 40 tries, each bounded by 10 s with a 250 ms pause between them, to give the server's
  // sync time to learn the new device.
  for (int round = 0; round < 40; ++round) {
    page = throughTunnel("", 10s);
    if (page.exit_code == 0) break;
    std::this_thread::sleep_for(250ms);
  }
  ASSERT_EQ(page.exit_code, 0) << page.output;
  EXPECT_NE(page.output.find("reached through the tunnel"), std::string::npos) << page.output;

  // Traffic reaches the device's usage.
  constexpr int64_t kBytes = 300000;
  // Fetches a body of 300000 bytes from the site so the device's counter has traffic to record.
  ASSERT_EQ(throughTunnel("bytes/" + std::to_string(kBytes), 20s).exit_code, 0);
  double used = 0;
  Json devices;
  // Polls list_devices until this device's usedBytes reaches 300000 or 40 rounds pass. usedBytes
  // is read as a double, default 0.0.
  for (int round = 0; round < 40 && used < kBytes; ++round) {
    std::this_thread::sleep_for(250ms);
    devices = backend.Provision({{"action", "list_devices"}});
    for (const Json& device : devices["devices"]) {
      if (device.value("deviceId", "") == kDeviceId) used = device.value("usedBytes", 0.0);
    }
  }
  EXPECT_GE(used, static_cast<double>(kBytes)) << devices.dump();

  // Revoked: the server refuses the device's next connection.
  const Json revoked = backend.Provision(
      {{"action", "revoke"}, {"deviceId", kDeviceId}, {"subscriptionId", subscription}});
  ASSERT_TRUE(revoked.value("ok", false)) << revoked.dump();
  bool refused = false;
  // Stops at the first refused fetch. Revocation may reach the server only after a sync round.
  for (int round = 0; round < 40 && !refused; ++round) {
    refused = throughTunnel("", 10s).exit_code != 0;
    if (!refused) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(refused) << "a revoked device still connects";
  // A second refusal shows the first was no passing failure.
  EXPECT_NE(throughTunnel("", 10s).exit_code, 0);
  core.Kill();

  // The payment endpoint and the gateway page: paying grants a subscription.
  const std::string jwt =
      Json::parse(backend.Request("POST", "/v1/account/jwts", Json::object()), nullptr, false)
          .value("jwt", "");
  ASSERT_FALSE(jwt.empty());
  const Json payment = Json::parse(
      backend.Request("POST", "/vpn/create.php",
                      {{"appwriteJwt", jwt}, {"planId", "monthly-50"}, {"amountToman", 150000}}),
      nullptr, false);
  const std::string paymentUrl = payment.value("paymentUrl", "");
  ASSERT_NE(paymentUrl.find("/start/"), std::string::npos) << payment.dump();
  const std::string gatewayPage = world.InClient({"curl", "-s", "-m", "10", paymentUrl}).output;
  EXPECT_NE(gatewayPage.find(payment.value("trackId", "?")), std::string::npos);
  // Accept: application/json asks the gateway's pay action for a JSON answer carrying the status
  // and the granted subscription's id.
  const Json paid = Json::parse(world
                                    .InClient({"curl", "-s", "-m", "10", "-X", "POST", "-H",
                                               "Accept: application/json", paymentUrl + "/pay"})
                                    .output,
                                nullptr, false);
  EXPECT_EQ(paid.value("status", ""), "paid") << paid.dump();
  bool granted = false;
  Json subscriptions = backend.Provision({{"action", "list_active_subscriptions"}});
  for (const Json& s : subscriptions["subscriptions"]) {
    // The defaults "" and "-" differ, so a response missing either id can never count as granted.
    granted = granted || s.value("id", "") == paid.value("subscriptionId", "-");
  }
  EXPECT_TRUE(granted) << subscriptions.dump() << "\n" << paid.dump();

  // Logs of the world carry no device uuid, link or password.
  const fs::path logs = world.env("TESMIR_DEMO_LOGS");
  const std::string client_ns = world.ClientNamespace();
  ASSERT_TRUE(world.Stop()) << "the world did not end";
  EXPECT_FALSE(NamespaceExists(client_ns));
  std::vector<std::string> left;
  // After a clean stop, the run folder must hold only the logs.
  for (const auto& entry : fs::directory_iterator(world.run_dir())) {
    left.push_back(entry.path().filename());
  }
  EXPECT_EQ(left, std::vector<std::string>{"logs"});
  // Every log file is read whole and searched for the device's uuid, any vless link and the demo
  // password.
  for (const auto& entry : fs::directory_iterator(logs)) {
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(uuid), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("vless://"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("demo-password"), std::string::npos) << entry.path();
  }
}

TEST_F(DemoWorldE2eTest, AWorldLeftByAKilledRunIsRemovedByTheNext) {
  std::string left_behind;
  {
    // Each world gets its own folder, so the second never sees the first's ready file.
    fs::create_directory(work_ / "first");
    World first(work_ / "first");
    ASSERT_TRUE(first.ready());
    left_behind = first.ClientNamespace();
    first.KillScriptOnly();
  }
  ASSERT_TRUE(NamespaceExists(left_behind)) << "killing the script alone removed its world";
  fs::create_directory(work_ / "second");
  // Starting a new world must first clear the one the killed script left behind.
  World second(work_ / "second");
  ASSERT_TRUE(second.ready());
  EXPECT_FALSE(NamespaceExists(left_behind));
  EXPECT_TRUE(second.Stop());
}

}  // namespace
}  // namespace e2e
