// The kill switch with the connection controller and the real plug-in in the tunnel mode (root
// only, so the plug-in applies the nftables rules itself), in the lab's client namespace. Beside
// the lab, the server's namespace holds two more outside hosts, each with a small site: the
// backend's (198.51.100.1, named to the kill switch) and any other (198.51.100.2). What leaves
// the client is counted where it arrives, on the server's end of each of the client's links.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "controller_lab_test.h"
#include "desktop/connection_upkeep.h"
#include "desktop/network_watch.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using corvane::testing::finish;
using State = tesmir::VpnConnectionState;

constexpr const char* kBackend = "198.51.100.1";
constexpr const char* kElsewhere = "198.51.100.2";
constexpr int kHostPort = 8080;

class KillSwitchE2eTest : public ControllerLabTest {
 protected:
  void SetUp() override {
    ControllerLabTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (e2e::Run({"nft", "--version"}).exit_code != 0) GTEST_SKIP() << "nft is not installed";
    for (const char* host : {kBackend, kElsewhere}) {
      Must(lab_->server(), {"ip", "address", "add", std::string(host) + "/32", "dev", "lo"});
      hosts_.push_back(std::make_unique<TestChild>(
          lab_->InNamespace(lab_->server(),
                            {HttpSiteProgram().string(), host, std::to_string(kHostPort)}),
          std::map<std::string, std::string>{}, true));
    }
    ASSERT_TRUE(corvane::testing::runUntil([&] { return Reaches(kElsewhere); }, 5s));
    CountArrivalsBy("eth-s");
    service_.setKillSwitchHosts({QString::fromLatin1(kBackend)});
    service_.setKillSwitch(true);
  }

  // Counts what arrives from the client by `link` (the server's end of one of its links) other
  // than for the VPN server: IPv4, and TCP or UDP over IPv6 (neighbour discovery stays on the
  // link and is no traffic of anyone's).
  void CountArrivalsBy(const std::string& link) {
    Must(lab_->server(), {"iptables", "-w", "-t", "raw", "-A", "PREROUTING", "-i", link, "!", "-d",
                          LabAddresses::kServer});
    for (const char* protocol : {"tcp", "udp"}) {
      Must(lab_->server(), {"ip6tables", "-w", "-t", "raw", "-A", "PREROUTING", "-i", link, "-p",
                            protocol, "!", "-d", LabAddresses::kServer6});
    }
  }

  void Must(const std::string& ns, const std::vector<std::string>& argv) {
    const RunResult done = lab_->Exec(ns, argv);
    ASSERT_EQ(done.exit_code, 0) << argv[0] << ": " << done.output;
  }

  // A request to one of the two outside hosts, straight from the client (no tunnel involved
  // unless one is up).
  bool Reaches(const char* host) {
    const RunResult fetched =
        e2e::Run({"curl", "-s", "--max-time", "1",
                  "http://" + std::string(host) + ":" + std::to_string(kHostPort) + "/"});
    return fetched.exit_code == 0 && fetched.output == kSiteBody;
  }

  // Everything a program of the user's would send: IPv4 to the site and to another host, IPv6
  // beyond the link, a DNS lookup. Run in the client namespace by a child, so the test's own
  // thread keeps driving the controller meanwhile.
  void MakeTraffic() const {
    const std::string port = std::to_string(kHostPort);
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"curl", "-s", "--max-time", "1",
              "http://" + std::string(LabAddresses::kSite) + ":" + port + "/"},
             {"curl", "-s", "--max-time", "1",
              "http://" + std::string(kElsewhere) + ":" + port + "/"},
             {"curl", "-s", "-g", "--max-time", "1",
              "http://[" + std::string(LabAddresses::kFarIpv6) + "]:" + port + "/"},
             {"getent", "ahosts", LabAddresses::kSiteName}}) {
      lab_->Exec(lab_->client(), argv, 3s);
    }
  }

  // The packets counted since the last reset.
  int64_t Arrived() const {
    int64_t packets = 0;
    for (const char* tool : {"iptables", "ip6tables"}) {
      const RunResult listed = lab_->Exec(
          lab_->server(), {tool, "-w", "-t", "raw", "-L", "PREROUTING", "-v", "-n", "-x"});
      std::istringstream lines(listed.output);
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        int64_t count = 0;
        if (words >> count) packets += count;
      }
    }
    return packets;
  }
  void ResetCount() {
    Must(lab_->server(), {"iptables", "-w", "-t", "raw", "-Z", "PREROUTING"});
    Must(lab_->server(), {"ip6tables", "-w", "-t", "raw", "-Z", "PREROUTING"});
  }

  bool HoldInPlace() const {
    return lab_->Exec(lab_->client(), {"nft", "list", "table", "inet", "tesmir_killswitch"})
               .exit_code == 0;
  }

  // Makes traffic over and over until told to stop: the programs of MakeTraffic round after
  // round on one thread, and on another a UDP datagram every 2 ms to another host (IPv4) and
  // beyond the link (IPv6), so that even a gap of a few milliseconds in the hold is seen.
  // Stop says how many rounds of programs ran.
  class TrafficMaker {
   public:
    explicit TrafficMaker(const KillSwitchE2eTest& test)
        : programs_([this, &test] {
            while (!stop_) {
              test.MakeTraffic();
              ++rounds_;
            }
          }),
          datagrams_([this] { SendDatagrams(); }) {}
    ~TrafficMaker() { Stop(); }
    int Stop() {
      stop_ = true;
      if (programs_.joinable()) programs_.join();
      if (datagrams_.joinable()) datagrams_.join();
      return rounds_;
    }

   private:
    void SendDatagrams() {
      const int v4 = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      const int v6 = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in to4{};
      to4.sin_family = AF_INET;
      to4.sin_port = htons(kHostPort);
      ::inet_pton(AF_INET, kElsewhere, &to4.sin_addr);
      sockaddr_in6 to6{};
      to6.sin6_family = AF_INET6;
      to6.sin6_port = htons(kHostPort);
      ::inet_pton(AF_INET6, LabAddresses::kFarIpv6, &to6.sin6_addr);
      while (!stop_) {
        // Refused or dropped on the way is all the same here: only what arrives counts.
        ::sendto(v4, "x", 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to4), sizeof to4);
        ::sendto(v6, "x", 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to6), sizeof to6);
        std::this_thread::sleep_for(2ms);
      }
      ::close(v4);
      ::close(v6);
    }

    std::atomic<bool> stop_{false};
    std::atomic<int> rounds_{0};
    std::thread programs_;
    std::thread datagrams_;
  };

  std::vector<std::unique_ptr<TestChild>> hosts_;
};

TEST_F(KillSwitchE2eTest, TheCoreKilledIsReconnectedAndNothingButTheServerLeavesMeanwhile) {
  // Without a tunnel this traffic does leave by the link: the count can tell.
  ResetCount();
  MakeTraffic();
  ASSERT_GT(Arrived(), 0);

  ConnectAndCheck();
  EXPECT_TRUE(HoldInPlace());
  EXPECT_TRUE(service_.trafficHeld());
  ResetCount();
  TrafficMaker traffic(*this);
  const auto killedAt = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration took{};
  const std::vector<State> seen = RecordStatesWhile([&] {
    KillCore();
    const bool back = corvane::testing::runUntil(
        [&] { return service_.connectionState() == State::connected && SiteReachable(); }, 20s);
    took = std::chrono::steady_clock::now() - killedAt;
    return back;
  });
  const int rounds = traffic.Stop();
  std::cout << "kill switch: core killed -> traffic again: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, "
            << rounds << " rounds of outside traffic tried meanwhile\n";
  EXPECT_EQ(seen, (std::vector<State>{State::reconnecting, State::connected}));
  EXPECT_GE(rounds, 1);
  EXPECT_EQ(Arrived(), 0) << "packets left the client outside the tunnel";
  EXPECT_TRUE(HoldInPlace());

  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  EXPECT_FALSE(HoldInPlace());
  EXPECT_FALSE(service_.trafficHeld());
  ExpectNothingLeft();
  EXPECT_TRUE(Reaches(kElsewhere));
}

TEST_F(KillSwitchE2eTest, WhenTheDefaultRouteMovesToAnotherLinkNothingButTheServerLeavesByEither) {
  AddSecondLink();
  CountArrivalsBy("eth-s2");
  tesmir::desktop::ConnectionUpkeep upkeep(service_, nullptr,
                                           tesmir::desktop::makeSystemNetworkWatch());
  ASSERT_NO_FATAL_FAILURE(ConnectAndCheck());
  ResetCount();
  TrafficMaker traffic(*this);
  const auto took = FollowTheDefaultRouteToTheSecondLink();
  const int rounds = traffic.Stop();
  std::cout << "kill switch: network change -> traffic again: " << took.count() << " ms, " << rounds
            << " rounds of outside traffic tried meanwhile\n";
  EXPECT_GE(rounds, 1);
  EXPECT_EQ(Arrived(), 0) << "packets left the client outside the tunnel by one of its links";
  EXPECT_TRUE(HoldInPlace());
  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  EXPECT_FALSE(HoldInPlace());
  // Without the hold the same traffic leaves by the new link, so the count can tell.
  MakeTraffic();
  EXPECT_GT(Arrived(), 0);
}

// The hold drops DNS outside the tunnel, and the lab's resolver (on the client's own link) keeps
// no cache: the server's name is looked up once, before the hold, for the hold and the tunnel's
// start alike, and again only for a connect of the user's, never for an attempt to bring it back.
TEST_F(KillSwitchE2eTest, AServerNamedByHostNameConnectsAtTheFirstPressAndComesBackUnderTheHold) {
  UseTheLabsResolver();
  ASSERT_EQ(e2e::Run({"getent", "hosts", LabAddresses::kVpnName}).exit_code, 0)
      << "the lab's resolver does not answer for the server's name";
  ASSERT_NO_FATAL_FAILURE(ConnectAndCheck(LabAddresses::kVpnName));
  EXPECT_TRUE(HoldInPlace());
  const std::vector<State> seen = RecordStatesWhile([&] {
    KillCore();
    return corvane::testing::runUntil(
        [&] { return service_.connectionState() == State::connected && SiteReachable(); }, 20s);
  });
  EXPECT_EQ(seen, (std::vector<State>{State::reconnecting, State::connected}));
  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  EXPECT_FALSE(HoldInPlace());
  ExpectNothingLeft();
}

TEST_F(KillSwitchE2eTest, WhileBlockedTheBackendStaysReachableAndDisconnectEndsItAtOnce) {
  ConnectAndCheck();
  // The VPN server turns every connection away: the attempts fail and wait longer each time.
  Must(lab_->server(),
       {"iptables", "-w", "-I", "INPUT", "-p", "tcp", "--dport",
        std::to_string(LabAddresses::kVlessTcpPort), "-j", "REJECT", "--reject-with", "tcp-reset"});
  KillCore();
  ASSERT_TRUE(corvane::testing::runUntil([&] { return service_.isReconnecting(); }, 15s));
  ASSERT_TRUE(corvane::testing::runUntil([&] { return Children().empty(); }, 15s));
  // No tunnel now: the backend answers, nothing else does.
  EXPECT_TRUE(service_.trafficHeld());
  // The client's own link stays reachable: its network is read from the machine's addresses.
  const std::string rules =
      lab_->Exec(lab_->client(), {"nft", "list", "table", "inet", "tesmir_killswitch"}).output;
  EXPECT_NE(rules.find("ip daddr 10.200.0.0/24 accept"), std::string::npos) << rules;
  EXPECT_TRUE(Reaches(kBackend));
  EXPECT_FALSE(Reaches(kElsewhere));
  EXPECT_FALSE(SiteReachable());

  const auto pressedAt = std::chrono::steady_clock::now();
  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  const auto took = std::chrono::steady_clock::now() - pressedAt;
  std::cout << "kill switch: disconnect during a backoff took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  EXPECT_EQ(service_.connectionState(), State::disconnected);
  EXPECT_FALSE(HoldInPlace());
  EXPECT_FALSE(service_.trafficHeld());
  ExpectNothingLeft();
  EXPECT_TRUE(Reaches(kElsewhere));
  // Past the next attempt's wait nothing comes back.
  corvane::testing::runFor(1500ms);
  EXPECT_EQ(service_.connectionState(), State::disconnected);
  EXPECT_FALSE(HoldInPlace());
}

}  // namespace
}  // namespace e2e
