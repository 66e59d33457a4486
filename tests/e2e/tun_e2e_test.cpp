// The tunnel mode end to end: the plug-in runs inside the client namespace, driven through
// the channel contract, with the real Xray core and tun2socks; its only way to the site is
// the VLESS server in the server namespace.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "corvane/url/corvane.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "netns_lab.h"
#include "outside_link_counters.h"
#include "test_child.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kReplyTimeout = 15s;

std::string SiteUrl(const std::string& path = "/") {
  return "http://" + std::string(LabAddresses::kSite) + ":" +
         std::to_string(LabAddresses::kSitePort) + path;
}

// The client's configuration, made from the provisioned VLESS link the way the application
// makes it: parsed, validated, sanitised and written compact.
std::string ClientConfig(bool websocket, const std::string& server = LabAddresses::kServer) {
  const std::string link =
      "vless://" + std::string(kUserId) + "@" + server + ":" +
      std::to_string(websocket ? LabAddresses::kVlessWsPort : LabAddresses::kVlessTcpPort) +
      (websocket ? "?type=ws&path=%2Fe2e&security=none&encryption=none#e2e-ws"
                 : "?type=tcp&security=none&encryption=none#e2e-tcp");
  return corvane::url::Corvane::parse(link)->getCompactConfiguration();
}

struct Status {
  int64_t duration = 0, up_speed = 0, down_speed = 0, up = 0, down = 0;
  std::string state;
};

std::optional<Status> ParseEvent(const std::string& line) {
  std::istringstream words(line);
  std::string tag;
  Status s;
  if (!(words >> tag >> s.duration >> s.up_speed >> s.down_speed >> s.up >> s.down >> s.state) ||
      tag != "event") {
    return std::nullopt;
  }
  return s;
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

std::size_t OpenFiles(pid_t pid) {
  std::size_t count = 0;
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// The number of open files once it has held still for a while: right after a stop, the
// pipe readers of the children just ended may not yet have closed their ends.
std::size_t SettledOpenFiles(pid_t pid) {
  std::size_t count = OpenFiles(pid);
  for (int same = 0, i = 0; same < 10 && i < 200; ++i) {
    std::this_thread::sleep_for(10ms);
    const std::size_t now = OpenFiles(pid);
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

// The command line with its arguments separated by spaces.
std::string CommandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

class TunE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the test makes network namespaces, TUN devices and routes";
    }
    std::string why;
    if (!EnsureTunDevice(&why)) GTEST_SKIP() << why;
    const fs::path tools = ToolsDirectory();
    ASSERT_TRUE(fs::exists(tools / "bin" / "xray")) << "no Xray core in " << tools;
    ASSERT_TRUE(fs::exists(tools / "bin" / "tun2socks")) << "no tun2socks in " << tools;

    std::string pattern = (fs::temp_directory_path() / "cve2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    // The plug-in's private temporary folder: everything it writes lands under here.
    runtime_ = work_ / "runtime";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);

    NetnsLab::RemoveLeftovers();
    try {
      lab_ = std::make_unique<NetnsLab>(tools, HttpSiteProgram(), DnsResolverProgram(), work_);
    } catch (const std::exception& e) {
      FAIL() << "setting up the namespaces failed: " << e.what();
    }
    tcp_config_ = work_ / "client-tcp.json";
    ws_config_ = work_ / "client-ws.json";
    named_config_ = work_ / "client-named.json";
    std::ofstream(tcp_config_) << ClientConfig(false);
    std::ofstream(ws_config_) << ClientConfig(true);
    std::ofstream(named_config_) << ClientConfig(false, LabAddresses::kVpnName);
    routes_before_ = lab_->Routes(lab_->client());
    // A run as root keeps its change record and configuration file in a folder of its own
    // network namespace under /run.
    const RunResult netns =
        lab_->Exec(lab_->client(), {"stat", "-L", "-c", "%i", "/proc/self/ns/net"});
    ASSERT_EQ(netns.exit_code, 0);
    record_dir_ = fs::path("/run/corvane_vpn") /
                  ("net-" + netns.output.substr(0, netns.output.find_last_not_of("\n") + 1));
  }

  void TearDown() override {
    driver_.reset();
    lab_.reset();
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
    if (!record_dir_.empty()) fs::remove_all(record_dir_, ignored);
  }

  // What the plug-in keeps on disk for a run: its temporary files and its change record.
  std::vector<fs::path> RunFiles() {
    auto files = FilesUnder(runtime_);
    for (auto& file : FilesUnder(record_dir_)) files.push_back(file);
    return files;
  }

  // Runs the plug-in inside the client namespace, behind `wrapper` (a program that runs
  // the rest of the command line) when given.
  void StartDriver(const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> argv = wrapper;
    argv.push_back(DriverProgram().string());
    const std::string dir = runtime_.string();
    driver_ = std::make_unique<TestChild>(
        lab_->InNamespace(lab_->client(), argv),
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", dir},
                                           {"TMPDIR", dir},
                                           {"XDG_CONFIG_HOME", dir},
                                           // No helper answers there (not the machine's own).
                                           {"TESMIR_VPN_HELPER_SOCKET", dir + "/no-helper.sock"}});
    ASSERT_TRUE(driver_->started());
    read_from_ = 0;
    ASSERT_TRUE(WaitFor("ready", 10s)) << "the driver did not come up";
    // Listening to the status channel gives one "DISCONNECTED" event.
    ASSERT_TRUE(WaitFor("event 0 0 0 0 0 DISCONNECTED", 5s));
  }

  std::optional<std::string> WaitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
    return driver_->WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; },
                                timeout, read_from_);
  }

  // Sends "startVless" and gives back the reply line.
  std::string Connect(const fs::path& config) {
    driver_->Send("start " + config.string());
    return WaitFor("reply start", kReplyTimeout).value_or("no reply to startVless");
  }

  // Sends "stopVless"; its reply comes after the "DISCONNECTED" event it causes.
  void Disconnect() {
    const std::size_t sent_at = read_from_;
    driver_->Send("stop");
    ASSERT_EQ(WaitFor("reply stop", kReplyTimeout).value_or("no reply"), "reply stop ok");
    std::size_t from = sent_at;
    EXPECT_TRUE(driver_->WaitForLine(
        [](const std::string& l) { return l == "event 0 0 0 0 0 DISCONNECTED"; }, 0ms, from));
  }

  bool SiteReachable() {
    const RunResult fetched =
        lab_->Exec(lab_->client(), {"curl", "-s", "--max-time", "3", SiteUrl()});
    return fetched.exit_code == 0 && fetched.output == kSiteBody;
  }

  // Downloads `bytes` through whatever way the client has; the number of bytes received.
  int64_t Download(int64_t bytes) {
    const RunResult fetched = lab_->Exec(
        lab_->client(), {"curl", "-s", "--max-time", "20", "-o", "/dev/null", "-w",
                         "%{size_download}", SiteUrl("/bytes/" + std::to_string(bytes))});
    return fetched.exit_code == 0 ? std::atoll(fetched.output.c_str()) : -1;
  }

  // Uploads `bytes` to the site; true when the site answered.
  bool Upload(int64_t bytes) {
    const fs::path file = work_ / "upload.bin";
    std::ofstream(file, std::ios::binary) << std::string(static_cast<std::size_t>(bytes), 'u');
    const RunResult sent = lab_->Exec(lab_->client(), {"curl", "-s", "--max-time", "20", "-T",
                                                       file.string(), SiteUrl("/upload")});
    return sent.exit_code == 0 && sent.output == kSiteBody;
  }

  // Reads status events until one satisfies `done`; the last one read.
  std::optional<Status> WaitForStatus(const std::function<bool(const Status&)>& done) {
    std::optional<Status> status;
    for (auto line = WaitFor("event", 5s); line; line = WaitFor("event", 5s)) {
      status = ParseEvent(*line);
      if (status && done(*status)) return status;
    }
    return std::nullopt;
  }

  std::vector<int> ClientPidsExceptDriver() {
    std::vector<int> others;
    for (const int pid : lab_->Pids(lab_->client())) {
      if (pid != driver_->pid()) others.push_back(pid);
    }
    return others;
  }

  // What must hold whenever no run is active: no device, the routes as they were, no
  // child left, nothing left in the plug-in's temporary folder.
  void ExpectNothingLeft() {
    const auto devices = lab_->Devices(lab_->client());
    EXPECT_EQ(std::count(devices.begin(), devices.end(), "corvane_tun"), 0);
    EXPECT_EQ(std::count(devices.begin(), devices.end(), "corvane_block"), 0);
    EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
    EXPECT_EQ(ClientPidsExceptDriver(), std::vector<int>{});
    EXPECT_EQ(RunFiles(), std::vector<fs::path>{});
  }

  fs::path work_;
  fs::path runtime_;
  fs::path record_dir_;
  fs::path tcp_config_;
  fs::path ws_config_;
  fs::path named_config_;  // the server by its name, which only the lab's resolver knows
  std::string routes_before_;
  std::unique_ptr<NetnsLab> lab_;
  std::unique_ptr<TestChild> driver_;
  std::size_t read_from_ = 0;
};

TEST_F(TunE2eTest, AllTrafficGoesThroughTheTunnelAndStopLeavesNothingBehind) {
  ASSERT_FALSE(SiteReachable()) << "the site must be out of the client's reach on its own";
  StartDriver();

  ASSERT_EQ(Connect(tcp_config_), "reply start ok");
  const std::string routes = lab_->Routes(lab_->client());
  EXPECT_NE(routes.find("10.202.0.1 via 10.200.0.1 dev eth-c metric 1"), std::string::npos)
      << routes;
  EXPECT_NE(routes.find("default via 10.0.85.1 dev corvane_tun metric 1"), std::string::npos)
      << routes;
  EXPECT_TRUE(SiteReachable());

  // The counters grow with what goes through the tunnel, both ways.
  ASSERT_EQ(Download(300000), 300000);
  ASSERT_TRUE(Upload(100000));
  const auto first = WaitForStatus(
      [](const Status& s) { return s.state == "CONNECTED" && s.down >= 300000 && s.up >= 100000; });
  ASSERT_TRUE(first) << "no event counted the transfers";
  ASSERT_EQ(Download(200000), 200000);
  ASSERT_TRUE(Upload(50000));
  const auto later = WaitForStatus(
      [&](const Status& s) { return s.down >= first->down + 200000 && s.up >= first->up + 50000; });
  ASSERT_TRUE(later) << "the counters did not grow with the second transfers";
  EXPECT_EQ(later->state, "CONNECTED");
  EXPECT_GT(later->duration, first->duration);
  // What is counted is what the download really carried, each byte once (within 5 %).
  ASSERT_EQ(Download(2000000), 2000000);
  const auto counted =
      WaitForStatus([&](const Status& s) { return s.down >= later->down + 2000000; });
  ASSERT_TRUE(counted) << "the download was not counted";
  EXPECT_LE(counted->down - later->down, 2000000 * 105 / 100);

  Disconnect();
  ExpectNothingLeft();
  EXPECT_FALSE(SiteReachable());
}

// What the program writes to its log (the driver's standard error, which the program's
// persistent log receives) names no destination the user visited.
TEST_F(TunE2eTest, TheLogKeepsNoDestinationOfAFetchThroughTheTunnel) {
  const fs::path log = work_ / "driver.log";
  StartDriver({"sh", "-c", "exec \"$0\" \"$@\" 2>\"" + log.string() + "\""});
  ASSERT_EQ(Connect(tcp_config_), "reply start ok");
  ASSERT_TRUE(SiteReachable());
  ASSERT_EQ(Download(100000), 100000);
  Disconnect();
  driver_.reset();
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(text.find("[VpnService] "), std::string::npos) << "the log was not captured";
  EXPECT_EQ(text.find(LabAddresses::kSite), std::string::npos) << text;
}

TEST_F(TunE2eTest, VlessOverWebSocketCarriesTheTraffic) {
  StartDriver();
  ASSERT_EQ(Connect(ws_config_), "reply start ok");
  EXPECT_TRUE(SiteReachable());
  ASSERT_EQ(Download(100000), 100000);
  Disconnect();
  ExpectNothingLeft();
}

TEST_F(TunE2eTest, CoreKilledMidRunReportsDisconnectedAndPutsEverythingBack) {
  StartDriver();
  ASSERT_EQ(Connect(tcp_config_), "reply start ok");
  ASSERT_TRUE(SiteReachable());
  int core = 0;
  for (const int pid : ClientPidsExceptDriver()) {
    // The core, not one of its short-lived statistics queries.
    const std::string command = CommandLine(pid);
    if (command.find("xray") != std::string::npos &&
        command.find(" -config ") != std::string::npos) {
      core = pid;
    }
  }
  ASSERT_NE(core, 0) << "no core running in the client namespace";
  ASSERT_EQ(::kill(core, SIGKILL), 0);
  EXPECT_TRUE(WaitFor("event 0 0 0 0 0 DISCONNECTED", 2s)) << "no DISCONNECTED within 2 s";
  ExpectNothingLeft();

  // The next connection works as usual.
  ASSERT_EQ(Connect(tcp_config_), "reply start ok");
  EXPECT_TRUE(SiteReachable());
  Disconnect();
  ExpectNothingLeft();
}

TEST_F(TunE2eTest, FiftyConnectDisconnectCyclesLeakNothing) {
  StartDriver();
  // One cycle first, so that what the first start sets up once is not counted as a leak.
  ASSERT_EQ(Connect(tcp_config_), "reply start ok");
  Disconnect();
  const std::size_t files_before = SettledOpenFiles(driver_->pid());
  for (int cycle = 0; cycle < 50; ++cycle) {
    ASSERT_EQ(Connect(tcp_config_), "reply start ok") << "cycle " << cycle;
    if (cycle % 10 == 0) {
      EXPECT_TRUE(SiteReachable()) << "cycle " << cycle;
    }
    Disconnect();
  }
  ExpectNothingLeft();
  EXPECT_EQ(SettledOpenFiles(driver_->pid()), files_before);
}

TEST_F(TunE2eTest, WithoutAdministratorRightsOrHelperTheStartFailsAndChangesNothing) {
  // Root without CAP_NET_ADMIN, as in a restricted container: the capability is what counts.
  StartDriver({"setpriv", "--bounding-set=-net_admin", "--inh-caps=-net_admin"});
  const std::string reply = Connect(tcp_config_);
  EXPECT_EQ(reply.rfind("reply start error START_FAILED", 0), 0u) << reply;
  // Without the capability the plug-in asks the tunnel helper, and none answers here.
  EXPECT_NE(reply.find("سرویس تونل تسمیر در دسترس نیست"), std::string::npos) << reply;
  ExpectNothingLeft();
}

// Another user of the machine (uid 65534) can use none of the running tunnel's local
// listeners: not the core's SOCKS port (it asks for the run's password), not its counters
// and profiler (on a socket in root's private folder), while the run's owner reads them.
TEST_F(TunE2eTest, AnotherUserCannotUseTheSocksPortNorReadTheCounters) {
  StartDriver();
  ASSERT_EQ(Connect(tcp_config_), "reply start ok");
  const RunResult listening = lab_->Exec(lab_->client(), {"ss", "-Hltn"});
  ASSERT_EQ(listening.exit_code, 0);
  std::vector<std::string> ports;
  std::istringstream lines(listening.output);
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("127.0.0.1:");
    if (at != std::string::npos)
      ports.push_back(line.substr(at + 10, line.find(' ', at) - at - 10));
  }
  ASSERT_FALSE(ports.empty()) << listening.output;
  const std::vector<std::string> other_user = {"setpriv", "--reuid=65534", "--regid=65534",
                                               "--clear-groups"};
  auto as_other_user = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), other_user.begin(), other_user.end());
    return lab_->Exec(lab_->client(), argv).output;
  };
  for (const auto& port : ports) {
    EXPECT_NE(as_other_user(
                  {"curl", "-s", "--max-time", "3", "--socks5", "127.0.0.1:" + port, SiteUrl()}),
              kSiteBody)
        << "port " << port;
    EXPECT_EQ(
        as_other_user({"curl", "-s", "--max-time", "3", "http://127.0.0.1:" + port + "/debug/vars"})
            .find("memstats"),
        std::string::npos)
        << "port " << port;
  }
  int sockets = 0;
  for (const auto& file : RunFiles()) {
    if (file.extension() != ".sock") continue;
    ++sockets;
    const std::vector<std::string> read = {
        "curl",           "-s",          "--max-time",       "3",
        "--unix-socket",  file.string(), "--request-target", "http://metrics/debug/vars",
        "http://metrics/"};
    EXPECT_NE(lab_->Exec(lab_->client(), read).output.find("memstats"), std::string::npos);
    EXPECT_EQ(as_other_user(read).find("memstats"), std::string::npos) << file;
  }
  EXPECT_EQ(sockets, 1);
  Disconnect();
  ExpectNothingLeft();
}

// A default route straight onto the link (no router to send the server's traffic to):
// the server's own traffic would enter the tunnel, so the start fails and says why.
TEST_F(TunE2eTest, WithoutADefaultGatewayTheStartFailsAndChangesNothing) {
  ASSERT_EQ(
      lab_->Exec(lab_->client(), {"ip", "route", "replace", "default", "dev", "eth-c"}).exit_code,
      0);
  routes_before_ = lab_->Routes(lab_->client());
  StartDriver();
  const std::string reply = Connect(tcp_config_);
  EXPECT_EQ(reply.rfind("reply start error START_FAILED", 0), 0u) << reply;
  EXPECT_NE(reply.find("no default gateway"), std::string::npos) << reply;
  ExpectNothingLeft();
}

TEST_F(TunE2eTest, AKilledProgramLeavesNoChildAndItsNextLoadPutsTheMachineBack) {
  StartDriver();
  ASSERT_EQ(Connect(tcp_config_), "reply start ok");
  ASSERT_GE(ClientPidsExceptDriver().size(), 2u) << "the core and tun2socks run";
  // The program alone dies at once: no stop runs, nobody else kills the children.
  const auto killed_at = std::chrono::steady_clock::now();
  driver_->Kill();
  while (!lab_->Pids(lab_->client()).empty() && std::chrono::steady_clock::now() - killed_at < 1s) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(lab_->Pids(lab_->client()), std::vector<int>{}) << "children outlived the program";
  // The devices went with the program, and with them everything routed through them: the
  // machine is not left offline...
  const auto devices = lab_->Devices(lab_->client());
  EXPECT_EQ(std::count(devices.begin(), devices.end(), "corvane_tun"), 0);
  EXPECT_EQ(std::count(devices.begin(), devices.end(), "corvane_block"), 0);
  // ...but the host routes through the old gateway outlive it...
  const std::string left = lab_->Routes(lab_->client());
  EXPECT_NE(left.find("10.202.0.1 via 10.200.0.1"), std::string::npos) << left;
  EXPECT_NE(RunFiles(), std::vector<fs::path>{});

  // ...until the plug-in loads again: it puts everything back before anyone connects. The
  // change record itself goes last, after the routes.
  StartDriver();
  for (int i = 0;
       i < 100 && (lab_->Routes(lab_->client()) != routes_before_ || !RunFiles().empty()); ++i) {
    std::this_thread::sleep_for(50ms);
  }
  ExpectNothingLeft();
  ASSERT_EQ(Connect(tcp_config_), "reply start ok");
  EXPECT_TRUE(SiteReachable());
  Disconnect();
  ExpectNothingLeft();
}

TEST_F(TunE2eTest, WithTheTunnelUpNoIpv4Ipv6OrDnsPacketLeavesOutsideIt) {
  OutsideLinkCounters counters(*lab_);
  counters.ExpectTrafficCountedWithoutTunnel();

  StartDriver();
  // The server by its name: resolved once before the start, every address kept outside.
  ASSERT_EQ(Connect(named_config_), "reply start ok");
  const std::string routes = lab_->Routes(lab_->client());
  EXPECT_NE(routes.find("10.202.0.1 via 10.200.0.1 dev eth-c metric 1"), std::string::npos)
      << routes;
  EXPECT_NE(routes.find("fd00:202::1 via fd00:200::1 dev eth-c metric 1"), std::string::npos)
      << routes;
  // IPv6 goes into the tunnel too; under the tunnel's routes the block device's wait to
  // take over the moment the tunnel goes.
  EXPECT_NE(routes.find("::/1 dev corvane_tun metric 1"), std::string::npos) << routes;
  EXPECT_NE(routes.find("0.0.0.0/1 dev corvane_block scope link metric 4000"), std::string::npos)
      << routes;
  EXPECT_NE(routes.find("8000::/1 dev corvane_block metric 4000"), std::string::npos) << routes;
  // The system's resolver sits on the client's own link: its host route takes the tunnel.
  EXPECT_NE(routes.find("10.200.0.1 via 10.0.85.1 dev corvane_tun metric 1"), std::string::npos)
      << routes;
  counters.Reset();
  counters.MakeTraffic();
  EXPECT_TRUE(SiteReachable());
  ASSERT_EQ(Download(100000), 100000);
  const auto tunnelled = counters.Read();
  EXPECT_EQ(tunnelled.ipv4, 0);
  EXPECT_EQ(tunnelled.dns, 0);
  EXPECT_EQ(tunnelled.ipv6, 0);

  Disconnect();
  ExpectNothingLeft();
}

}  // namespace
}  // namespace e2e
