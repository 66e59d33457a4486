// The tunnel for a user without privileges: the plug-in runs as an ordinary user inside the
// client namespace and asks tesmir-vpn-helper, running as root beside it, for the tunnel.
// Whatever ends the client's run (a stop, a killed program, a killed helper) leaves the
// machine as it was; hostile clients are refused while the tunnel keeps serving.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "corvane/url/corvane.h"
#include "e2e_constants.h"
#include "e2e_lab_paths.h"
#include "frame_socket.h"
#include "helper_protocol.h"
#include "netns_lab.h"
#include "outside_link_counters.h"
#include "private_polkit.h"
#include "test_child.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace helper = tesmir::helper;

constexpr auto kReplyTimeout = 15s;
// The helper lets members of this group open a tunnel (polkit is left out of the test).
constexpr const char* kGroup = "users";
constexpr uid_t kUser = 4711;        // in kGroup: the well-behaved client
constexpr uid_t kSecondUser = 4712;  // in kGroup too
constexpr uid_t kOutsider = 4713;    // in no group

gid_t GroupId() {
  const group* found = ::getgrnam(kGroup);
  return found != nullptr ? found->gr_gid : 100;
}

std::string SiteUrl() {
  return "http://" + std::string(LabAddresses::kSite) + ":" +
         std::to_string(LabAddresses::kSitePort) + "/";
}

std::string ClientConfig(const std::string& server = LabAddresses::kServer) {
  const std::string link = "vless://" + std::string(kUserId) + "@" + server + ":" +
                           std::to_string(LabAddresses::kVlessTcpPort) +
                           "?type=tcp&security=none&encryption=none#e2e-tcp";
  return corvane::url::Corvane::parse(link)->getCompactConfiguration();
}

int ConnectTo(const fs::path& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// Sends `bytes` as they are (the caller frames them, or not) and reads the reply.
std::optional<helper::Reply> Exchange(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the helper may close early: its reply is still there to read
    sent += static_cast<std::size_t>(n);
  }
  std::string payload;
  int passed = -1;
  const auto result = helper::ReceiveFrame(fd, kReplyTimeout, &payload, &passed);
  if (passed >= 0) ::close(passed);
  if (result != helper::ReceiveResult::kFrame) return std::nullopt;
  return helper::ParseReply(payload);
}

// "ok", "refused <code>", or "no reply", for one request on a connection of its own.
std::string Ask(const fs::path& socket, const std::string& bytes) {
  const int fd = ConnectTo(socket);
  if (fd < 0) return "cannot connect";
  const auto reply = Exchange(fd, bytes);
  ::close(fd);
  if (!reply) return "no reply";
  return reply->ok() ? "ok" : "refused " + std::string(helper::RefusalCode(reply->refusal));
}

std::string Framed(const helper::Request& request) {
  return helper::EncodeFrame(helper::FormatRequest(request));
}

helper::Request Kind(helper::RequestKind kind) {
  helper::Request request;
  request.kind = kind;
  return request;
}

// A well-formed open request with one line replaced (`from` empty: `to` added).
std::string OpenWith(const std::string& from, const std::string& to) {
  std::string text =
      helper::FormatRequest(helper::OpenRequest({LabAddresses::kServer}, {"8.8.8.8"}));
  if (from.empty()) {
    text += to + "\n";
  } else {
    const auto at = text.find(from);
    text.replace(at, from.size(), to);
  }
  return helper::EncodeFrame(text);
}

// Runs `body` in a child process as `uid` with `groups` as its only groups and gives back
// what it returned. With `while_held`, the child stays (holding whatever `body` opened) until
// `while_held` has run here.
std::string AsUser(uid_t uid, const std::vector<gid_t>& groups,
                   const std::function<std::string()>& body,
                   const std::function<void()>& while_held = {}) {
  int result[2];
  int hold[2];
  if (::pipe2(result, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(result[0]);
    ::close(hold[1]);
    rlimit files{};  // room for many connections
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(uid, uid, uid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      ::_exit(1);
    }
    const std::string answer = body() + "\n";
    if (::write(result[1], answer.data(), answer.size()) < 0) ::_exit(1);
    char ignored;
    if (while_held) (void)::read(hold[0], &ignored, 1);
    ::_exit(0);
  }
  ::close(result[1]);
  ::close(hold[0]);
  std::string answer;
  char c;
  while (::read(result[0], &c, 1) == 1 && c != '\n') answer += c;
  if (while_held && pid > 0) while_held();
  ::close(hold[1]);
  ::close(result[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return answer;
}

uid_t OwnerOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
  }
  return static_cast<uid_t>(-1);
}

std::string CommandLine(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

// One request on a connection of its own as a user, and the answer it must get.
struct AskedAs {
  const char* name;
  uid_t uid;
  std::vector<gid_t> groups;
  std::string bytes;
  const char* answer;
};

class HelperE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: namespaces, users and the helper";
    std::string why;
    if (!EnsureTunDevice(&why)) GTEST_SKIP() << why;
    const fs::path tools = ToolsDirectory();
    ASSERT_TRUE(fs::exists(tools / "bin" / "tun2socks")) << "no tun2socks in " << tools;

    std::string pattern = (fs::temp_directory_path() / "cve2e-helper-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    // The users reach the configuration and the socket; the plug-in's own folder is theirs.
    fs::permissions(work_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                               fs::perms::group_read | fs::perms::others_read);
    socket_ = work_ / "helper.sock";
    config_ = work_ / "client.json";
    std::ofstream(config_) << ClientConfig();
    named_config_ = work_ / "client-named.json";
    std::ofstream(named_config_) << ClientConfig(LabAddresses::kVpnName);

    NetnsLab::RemoveLeftovers();
    try {
      lab_ = std::make_unique<NetnsLab>(tools, HttpSiteProgram(), DnsResolverProgram(), work_);
    } catch (const std::exception& e) {
      FAIL() << "setting up the namespaces failed: " << e.what();
    }
    routes_before_ = lab_->Routes(lab_->client());
    BeforeHelper();
    if (HasFatalFailure()) return;
    StartHelper();
  }

  // What a fixture needs in place before the helper starts.
  virtual void BeforeHelper() {}

  void TearDown() override {
    driver_.reset();
    helper_.reset();
    lab_.reset();
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  // The helper as root in the client namespace, as systemd would start it: through
  // systemd-socket-activate where it is installed, else on a socket of its own.
  void StartHelper() {
    std::vector<std::string> argv;
    std::error_code ignored;
    fs::remove(socket_, ignored);  // a killed run's socket file stays behind
    if (fs::exists("/usr/bin/systemd-socket-activate")) {
      // Like systemd, it hands the helper a fresh environment: only what it is told to.
      argv = {"/usr/bin/systemd-socket-activate", "-l", socket_.string()};
      for (const auto& [name, value] : helper_env_)
        argv.push_back("--setenv=" + name + "=" + value);
      argv.push_back(HelperProgram().string());
    } else {
      argv = {HelperProgram().string(), "--socket", socket_.string()};
    }
    argv.insert(argv.end(), {"--record", (work_ / "state" / "tunnel.record").string()});
    argv.insert(argv.end(), helper_policy_.begin(), helper_policy_.end());
    helper_ = std::make_unique<TestChild>(lab_->InNamespace(lab_->client(), argv), helper_env_);
    ASSERT_TRUE(helper_->started());
    for (int i = 0; i < 500 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(10ms);
    // Open to every user, as the socket unit's SocketMode makes it.
    fs::permissions(socket_, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                                fs::perms::others_exec));
    for (int i = 0; i < 500 && Ask(socket_, Framed(Kind(helper::RequestKind::kStatus))) != "ok";
         ++i) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(Ask(socket_, Framed(Kind(helper::RequestKind::kStatus))), "ok");
  }

  // The plug-in as `uid` (kUser in kGroup unless told), with no capability; `groups` is
  // setpriv's option for its supplementary groups. Its folders are its own.
  void StartDriver(uid_t uid = kUser, const std::string& groups = "") {
    const fs::path runtime = work_ / ("runtime-" + std::to_string(uid));
    fs::create_directory(runtime);
    ASSERT_EQ(::chown(runtime.c_str(), uid, uid), 0);
    fs::permissions(runtime, fs::perms::owner_all);
    const std::string dir = runtime.string();
    driver_ = std::make_unique<TestChild>(
        lab_->InNamespace(
            lab_->client(),
            {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
             groups.empty() ? "--groups=" + std::to_string(GroupId()) : groups,
             DriverProgram().string()}),
        std::map<std::string, std::string>{{"HOME", dir},
                                           {"XDG_RUNTIME_DIR", dir},
                                           {"TMPDIR", dir},
                                           {"XDG_CONFIG_HOME", dir},
                                           {"TESMIR_VPN_HELPER_SOCKET", socket_.string()}});
    ASSERT_TRUE(driver_->started());
    read_from_ = 0;
    ASSERT_TRUE(WaitFor("ready", 10s)) << "the driver did not come up";
    ASSERT_TRUE(WaitFor("event 0 0 0 0 0 DISCONNECTED", 5s));
  }

  std::optional<std::string> WaitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
    return driver_->WaitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; },
                                timeout, read_from_);
  }

  std::string Connect(const fs::path& config = {}) {
    driver_->Send("start " + (config.empty() ? config_ : config).string());
    return WaitFor("reply start", kReplyTimeout).value_or("no reply to startVless");
  }

  void Disconnect() {
    driver_->Send("stop");
    ASSERT_EQ(WaitFor("reply stop", kReplyTimeout).value_or("no reply"), "reply stop ok");
  }

  bool SiteReachable() {
    const RunResult fetched =
        lab_->Exec(lab_->client(), {"curl", "-s", "--max-time", "3", SiteUrl()});
    return fetched.exit_code == 0 && fetched.output == kSiteBody;
  }

  void ExpectAnswer(const AskedAs& c) {
    EXPECT_EQ(AsUser(c.uid, c.groups, [&] { return Ask(socket_, c.bytes); }), c.answer) << c.name;
  }

  std::optional<helper::Reply> Status() {
    const int fd = ConnectTo(socket_);
    if (fd < 0) return std::nullopt;
    const auto reply = Exchange(fd, Framed(Kind(helper::RequestKind::kStatus)));
    ::close(fd);
    return reply;
  }

  bool MachineAsBefore() {
    const auto devices = lab_->Devices(lab_->client());
    return std::count(devices.begin(), devices.end(), "corvane_tun") == 0 &&
           std::count(devices.begin(), devices.end(), "corvane_block") == 0 &&
           lab_->Routes(lab_->client()) == routes_before_;
  }

  // Waits at most `limit` for the machine to be as it was; the time it took.
  std::optional<std::chrono::milliseconds> WaitUntilAsBefore(std::chrono::milliseconds limit) {
    const auto start = std::chrono::steady_clock::now();
    while (!MachineAsBefore()) {
      if (std::chrono::steady_clock::now() - start > limit) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  }

  void ExpectTunnelServesUser() {
    const std::string routes = lab_->Routes(lab_->client());
    EXPECT_NE(routes.find("default via 10.0.85.1 dev corvane_tun metric 1"), std::string::npos)
        << routes;
    EXPECT_NE(routes.find("10.202.0.1 via 10.200.0.1 dev eth-c metric 1"), std::string::npos)
        << routes;
    EXPECT_TRUE(SiteReachable());
    const auto status = Status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->tunnel_open);
    EXPECT_EQ(status->owner, kUser);
  }

  fs::path work_;
  fs::path socket_;
  fs::path config_;
  fs::path named_config_;  // the server by its name, which only the lab's resolver knows
  std::string routes_before_;
  std::unique_ptr<NetnsLab> lab_;
  // Who may open a tunnel, as the helper's options say, and its environment.
  std::vector<std::string> helper_policy_ = {"--group", kGroup, "--no-polkit"};
  std::map<std::string, std::string> helper_env_;
  std::unique_ptr<TestChild> helper_;
  std::unique_ptr<TestChild> driver_;
  std::size_t read_from_ = 0;
};

TEST_F(HelperE2eTest, AUserConnectsThroughTheHelperAndDisconnectPutsEverythingBack) {
  ASSERT_FALSE(SiteReachable()) << "the site must be out of the client's reach on its own";
  StartDriver();
  ASSERT_EQ(Connect(), "reply start ok");
  ExpectTunnelServesUser();

  // Only the helper runs as root; tun2socks runs as the user on the descriptor it was given.
  bool tun2socks_seen = false;
  for (const int pid : lab_->Pids(lab_->client())) {
    const std::string command = CommandLine(pid);
    if (pid == helper_->pid()) {
      EXPECT_EQ(OwnerOf(pid), 0u);
      continue;
    }
    EXPECT_EQ(OwnerOf(pid), kUser) << command;
    if (command.find("tun2socks") != std::string::npos) {
      tun2socks_seen = true;
      EXPECT_NE(command.find("--device fd://"), std::string::npos) << command;
    }
  }
  EXPECT_TRUE(tun2socks_seen);

  Disconnect();
  EXPECT_TRUE(MachineAsBefore()) << lab_->Routes(lab_->client());
  const auto status = Status();
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->tunnel_open);
  EXPECT_FALSE(SiteReachable());
}

TEST_F(HelperE2eTest, ThroughTheHelperNoIpv4Ipv6OrDnsPacketLeavesOutsideTheTunnel) {
  OutsideLinkCounters counters(*lab_);
  counters.ExpectTrafficCountedWithoutTunnel();

  StartDriver();
  // The user's plug-in resolves the server's name; the helper keeps both addresses outside.
  ASSERT_EQ(Connect(named_config_), "reply start ok");
  const std::string routes = lab_->Routes(lab_->client());
  EXPECT_NE(routes.find("fd00:202::1 via fd00:200::1 dev eth-c metric 1"), std::string::npos)
      << routes;
  EXPECT_NE(routes.find("::/1 dev corvane_tun metric 1"), std::string::npos) << routes;
  EXPECT_NE(routes.find("10.200.0.1 via 10.0.85.1 dev corvane_tun metric 1"), std::string::npos)
      << routes;
  counters.Reset();
  counters.MakeTraffic();
  EXPECT_TRUE(SiteReachable());
  const auto tunnelled = counters.Read();
  EXPECT_EQ(tunnelled.ipv4, 0);
  EXPECT_EQ(tunnelled.dns, 0);
  EXPECT_EQ(tunnelled.ipv6, 0);

  Disconnect();
  EXPECT_TRUE(MachineAsBefore());
}

TEST_F(HelperE2eTest, AKilledClientLeavesNothingWithinASecondAndTheNextConnectWorks) {
  StartDriver();
  ASSERT_EQ(Connect(), "reply start ok");
  ASSERT_TRUE(SiteReachable());
  driver_->Kill();
  const auto took = WaitUntilAsBefore(1s);
  EXPECT_TRUE(took) << lab_->Routes(lab_->client());

  StartDriver();
  ASSERT_EQ(Connect(), "reply start ok");
  ExpectTunnelServesUser();
  Disconnect();
  EXPECT_TRUE(MachineAsBefore());
}

TEST_F(HelperE2eTest, AKilledHelperIsUndoneWhenItStartsAgain) {
  StartDriver();
  ASSERT_EQ(Connect(), "reply start ok");
  ASSERT_EQ(::kill(helper_->pid(), SIGKILL), 0);
  // The client sees its tunnel gone and says so.
  EXPECT_TRUE(driver_->WaitForLine(
      [](const std::string& l) {
        return l.rfind("event ", 0) == 0 && l.find(" DISCONNECTED") != std::string::npos;
      },
      5s, read_from_));
  EXPECT_FALSE(MachineAsBefore()) << "the bypass route is left until the helper's next start";

  StartHelper();
  EXPECT_TRUE(WaitUntilAsBefore(5s)) << lab_->Routes(lab_->client());
  ASSERT_EQ(Connect(), "reply start ok");
  ExpectTunnelServesUser();
  Disconnect();
  EXPECT_TRUE(MachineAsBefore());
}

TEST_F(HelperE2eTest, TheKillSwitchOutlivesAKilledClientAndOnlyItsUserOrRootEndsIt) {
  const auto held = [&] {
    return lab_->Exec(lab_->client(), {"nft", "list", "table", "inet", "tesmir_killswitch"})
               .exit_code == 0;
  };
  // A name lookup at the lab's resolver, on the client's own link, outside any tunnel.
  const auto resolves = [&] {
    return lab_->Exec(lab_->client(), {"getent", "ahosts", LabAddresses::kSiteName}, 5s)
               .exit_code == 0;
  };
  ASSERT_TRUE(resolves());
  StartDriver();
  driver_->Send(std::string("hold ") + LabAddresses::kServer);
  ASSERT_EQ(WaitFor("reply hold", kReplyTimeout).value_or("no reply"), "reply hold ok");
  EXPECT_TRUE(held());
  ASSERT_EQ(Connect(), "reply start ok");
  ExpectTunnelServesUser();

  // The program dies: its tunnel goes, the hold stays, and nothing gets out (DNS neither).
  driver_->Kill();
  EXPECT_TRUE(WaitUntilAsBefore(1s)) << lab_->Routes(lab_->client());
  EXPECT_TRUE(held());
  const auto status = Status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->held);
  EXPECT_FALSE(resolves());

  const gid_t group = GroupId();
  const std::string release = Framed(Kind(helper::RequestKind::kRelease));
  const AskedAs cases[] = {
      {"a user outside the policy releasing", kOutsider, {}, release, "refused not-allowed"},
      {"a second user releasing the first's", kSecondUser, {group}, release, "refused not-owner"},
      {"a second user replacing the first's",
       kSecondUser,
       {group},
       Framed(helper::HoldRequest({"203.0.113.5"}, {})),
       "refused not-owner"},
      {"a hold that opens a whole range",
       kUser,
       {group},
       helper::EncodeFrame(std::string(helper::kProtocolLine) + "\nhold\nserver 10.0.0.0/8\n"),
       "refused bad-request"},
  };
  for (const auto& c : cases) ExpectAnswer(c);
  EXPECT_TRUE(held());

  // The program again: its user lets the traffic go, and the machine is as before.
  StartDriver();
  driver_->Send("release");
  ASSERT_EQ(WaitFor("reply release", kReplyTimeout).value_or("no reply"), "reply release ok");
  EXPECT_FALSE(held());
  EXPECT_TRUE(resolves());
  EXPECT_TRUE(MachineAsBefore());
}

TEST_F(HelperE2eTest, HostileClientsAreRefusedWhileTheTunnelKeepsServing) {
  StartDriver();
  ASSERT_EQ(Connect(), "reply start ok");
  const gid_t group = GroupId();
  const std::string open = Framed(helper::OpenRequest({LabAddresses::kServer}, {"8.8.8.8"}));
  const AskedAs cases[] = {
      {"a user outside the policy", kOutsider, {}, open, "refused not-allowed"},
      {"a second user opening", kSecondUser, {group}, open, "refused busy"},
      {"a second user closing the first's tunnel",
       kSecondUser,
       {group},
       Framed(Kind(helper::RequestKind::kClose)),
       "refused not-owner"},
      {"a host route for 10.0.0.0/8",
       kUser,
       {group},
       OpenWith("route 0.0.0.0/1 corvane_tun", "route 10.0.0.0/8 corvane_tun"),
       "refused bad-request"},
      {"a host route for 0.0.0.0",
       kUser,
       {group},
       OpenWith("", "server 0.0.0.0"),
       "refused bad-request"},
      {"a default route through another device",
       kUser,
       {group},
       OpenWith("route 0.0.0.0/0 corvane_tun", "route 0.0.0.0/0 eth-c"),
       "refused bad-request"},
      {"a device name of its own",
       kUser,
       {group},
       OpenWith("device corvane_tun", "device eth-c"),
       "refused bad-request"},
      {"a DNS server that is not an IP literal",
       kUser,
       {group},
       OpenWith("dns 8.8.8.8", "dns dns.google"),
       "refused bad-request"},
      {"garbage in a frame",
       kOutsider,
       {},
       helper::EncodeFrame("\x7f\x45LF\x02\x01\x01 garbage"),
       "refused bad-request"},
      {"an HTTP request", kOutsider, {}, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "refused too-large"},
      {"100 MB in one request",
       kOutsider,
       {},
       std::string("\x06\x40\x00\x00", 4) + std::string(100 << 20, 'x'),
       "refused too-large"},
  };
  for (const auto& c : cases) ExpectAnswer(c);
  ExpectTunnelServesUser();

  // A thousand connections at once: the helper keeps answering others meanwhile.
  const std::string held = AsUser(
      kOutsider, {},
      [&] {
        int connected = 0;
        for (int i = 0; i < 1000; ++i) connected += ConnectTo(socket_) >= 0;
        return std::to_string(connected);
      },
      [&] {
        ExpectTunnelServesUser();
        EXPECT_EQ(AsUser(kSecondUser, {group},
                         [&] { return Ask(socket_, Framed(Kind(helper::RequestKind::kStatus))); }),
                  "ok");
      });
  EXPECT_EQ(held, "1000");

  ExpectTunnelServesUser();
  Disconnect();
  EXPECT_TRUE(MachineAsBefore());
}

// Where polkit runs, it decides who may open a tunnel: a system bus of the test's own, the real
// polkitd on it with the package's action and the rules below, and the helper pointed at that
// bus. The helper asks about the connecting process (pkcheck --process PID,START-TIME,UID, the
// kernel's word about the peer). This machine has no logind, so no process is in an active
// session and the action's allow_active never applies: the rules decide by user, and a user
// they leave out meets the action's default for everyone else, auth_admin, which without an
// authentication agent is a refusal.
class HelperPolkitE2eTest : public HelperE2eTest {
 protected:
  void BeforeHelper() override {
    const fs::path dir = work_ / "polkit";
    fs::create_directories(dir);
    const std::string rules = R"(polkit.addRule(function(action, subject) {
  if (action.id != "org.tesmir.vpn.tunnel") return polkit.Result.NOT_HANDLED;
  if (subject.user == "tunnel-allowed") return polkit.Result.YES;
  if (subject.user == "tunnel-denied") return polkit.Result.NO;
  return polkit.Result.NOT_HANDLED;
});
)";
    try {
      polkit_ = std::make_unique<PrivatePolkit>(
          dir, E2E_POLKIT_ACTION, rules,
          std::vector<PrivatePolkit::User>{{"tunnel-allowed", kUser},
                                           {"tunnel-denied", kSecondUser},
                                           {"tunnel-unnamed", kOutsider}});
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    // polkit on; the group that counts where polkit is absent is kGroup.
    helper_policy_ = {"--group", kGroup};
    helper_env_ = {{"DBUS_SYSTEM_BUS_ADDRESS", polkit_->address()}};
  }

  void TearDown() override {
    driver_.reset();
    helper_.reset();
    polkit_.reset();
    HelperE2eTest::TearDown();
  }

  std::unique_ptr<PrivatePolkit> polkit_;
};

TEST_F(HelperPolkitE2eTest, TheRulesDecideWhoOpensATunnelAndARefusalLeavesTheHelperServing) {
  // Allowed by the rules alone: the user is in none of the helper's groups.
  StartDriver(kUser, "--clear-groups");
  ASSERT_EQ(Connect(), "reply start ok");
  ExpectTunnelServesUser();

  const std::string open = Framed(helper::OpenRequest({LabAddresses::kServer}, {"8.8.8.8"}));
  const AskedAs cases[] = {
      {"a user the rules refuse", kSecondUser, {}, open, "refused not-allowed"},
      {"a user the rules refuse, in the helper's group",
       kSecondUser,
       {GroupId()},
       open,
       "refused not-allowed"},
      {"a user the rules leave to the action's defaults",
       kOutsider,
       {},
       open,
       "refused not-allowed"},
  };
  for (const auto& c : cases) ExpectAnswer(c);
  ExpectTunnelServesUser();
  Disconnect();
  EXPECT_TRUE(MachineAsBefore()) << lab_->Routes(lab_->client());

  // A refused user's program: its start fails with the code the home screen turns into its
  // own Persian line, and changes nothing.
  StartDriver(kSecondUser, "--clear-groups");
  const std::string refused = Connect();
  EXPECT_EQ(refused.rfind("reply start error START_FAILED", 0), 0u) << refused;
  EXPECT_NE(refused.find("[TUNNEL_HELPER_NOT_ALLOWED]"), std::string::npos) << refused;
  EXPECT_TRUE(MachineAsBefore()) << lab_->Routes(lab_->client());

  // The allowed user again, after the refusals.
  StartDriver(kUser, "--clear-groups");
  ASSERT_EQ(Connect(), "reply start ok");
  ExpectTunnelServesUser();
  Disconnect();
  EXPECT_TRUE(MachineAsBefore());
}

}  // namespace
}  // namespace e2e
