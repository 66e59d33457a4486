// The Windows tunnel's decisions against a recording double of the Windows network layer
// (testing/recording_network_layer.h): which routes it adds and how, how it finds them
// again to undo them, which default gateway it keeps, how it waits for the device, and
// what its traffic filter lets out while the tunnel is set up and once it is up, and what the
// kill switch's hold lets out through tunnels that come and go.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <map>

#include "host_paths.h"
#include "testing/recording_network_layer.h"
#include "tun_setup.h"
#include "windows_network_layer.h"

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kEthernetLuid = 0x1000;
constexpr uint32_t kEthernetIndex = 7;
constexpr uint64_t kWifiLuid = 0x2000;
constexpr uint32_t kWifiIndex = 9;
constexpr uint64_t kTunnelLuid = 0x3000;
constexpr uint32_t kTunnelIndex = 21;

class WindowsTunNetworkTest : public ::testing::Test {
 protected:
  WindowsTunNetworkTest() {
    r_.interfaces = {{"Ethernet", {kEthernetLuid, kEthernetIndex, 25}},
                     {"Wi-Fi", {kWifiLuid, kWifiIndex, 50}},
                     {TunSetup::kDevice, {kTunnelLuid, kTunnelIndex, 5}}};
    // The machine's own routes before the tunnel.
    r_.routes = {{"0.0.0.0", 0, "192.168.1.1", kEthernetLuid, kEthernetIndex, 0},
                 {"192.168.1.0", 24, "0.0.0.0", kEthernetLuid, kEthernetIndex, 256}};
    record_dir_ = UserTempDirectory() /
                  ("corvane_win_route_test_" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  ~WindowsTunNetworkTest() override {
    Network()->ReleaseTraffic(nullptr);  // the kill switch's hold is the process's
    std::error_code ignored;
    std::filesystem::remove_all(record_dir_, ignored);
  }
  std::unique_ptr<TunNetwork> Network() {
    return CreateWindowsTunNetwork(std::make_unique<RecordingLayer>(r_));
  }
  std::vector<std::string> Commands(const std::string& containing) const {
    std::vector<std::string> found;
    for (const auto& command : r_.commands) {
      if (command.find(containing) != std::string::npos) found.push_back(command);
    }
    return found;
  }

  Recording r_;
  std::filesystem::path record_dir_;
};

TEST_F(WindowsTunNetworkTest, TheTunnelTakesBothHalvesOfTheAddressSpaceAndGivesThemBack) {
  // Windows keeps a metric of its own for the new routes: the undo must find them anyway.
  r_.stored_metric = 26;
  auto network = Network();
  TunSetup setup(*network, record_dir_ / "record", [](const std::string&) {});
  std::string error;
  ASSERT_TRUE(setup.AddTunnelRoutes({}, 1s, &error)) << error;
  EXPECT_EQ(Commands("add route"),
            (std::vector<std::string>{
                "netsh interface ip add route prefix=0.0.0.0/1 interface=corvane_tun "
                "nexthop=10.0.85.1 metric=1 store=active",
                "netsh interface ip add route prefix=128.0.0.0/1 interface=corvane_tun "
                "nexthop=10.0.85.1 metric=1 store=active"}));
  EXPECT_EQ(r_.routes.size(), 4u);

  setup.TearDown();
  EXPECT_EQ(Commands("delete route"),
            (std::vector<std::string>{
                "netsh interface ip delete route prefix=128.0.0.0/1 interface=corvane_tun "
                "nexthop=10.0.85.1 store=active",
                "netsh interface ip delete route prefix=0.0.0.0/1 interface=corvane_tun "
                "nexthop=10.0.85.1 store=active"}));
  // Only the machine's own routes are left.
  ASSERT_EQ(r_.routes.size(), 2u);
  EXPECT_EQ(r_.routes[0].destination, "0.0.0.0");
  EXPECT_EQ(r_.routes[1].destination, "192.168.1.0");
  EXPECT_EQ(setup.PendingChanges(), 0u);
}

TEST_F(WindowsTunNetworkTest, ARouteIsOursOnlyByDestinationMaskInterfaceAndNextHop) {
  auto network = Network();
  r_.routes.push_back({"203.0.113.7", 32, "192.168.1.1", kEthernetLuid, kEthernetIndex, 300});
  struct Case {
    TunRoute route;
    bool exists;
  } cases[] = {
      {{"203.0.113.7", 32, "192.168.1.1", "7", 1}, true},         // any metric
      {{"203.0.113.7", 32, "192.168.1.1", "Ethernet", 1}, true},  // by alias
      {{"203.0.113.7", 32, "192.168.1.1", "", 5}, true},          // no interface named
      {{"203.0.113.7", 32, "192.168.1.1", "9", 1}, false},        // another interface
      {{"203.0.113.7", 32, "192.168.1.1", "Wi-Fi", 1}, false},
      {{"203.0.113.7", 32, "192.168.1.2", "7", 1}, false},  // another next hop
      {{"203.0.113.7", 31, "192.168.1.1", "7", 1}, false},  // another mask
      {{"203.0.113.8", 32, "192.168.1.1", "7", 1}, false},  // another destination
      {{"203.0.113.7", 32, "192.168.1.1", "No Such", 1}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(network->RouteExists(c.route), c.exists)
        << c.route.destination << "/" << c.route.prefix_length << " via " << c.route.gateway
        << " on '" << c.route.device << "'";
  }
}

TEST_F(WindowsTunNetworkTest, BypassRoutesLeaveByTheGatewayWindowsWouldPick) {
  struct Case {
    const char* name;
    uint32_t ethernet_route_metric;
    uint32_t wifi_route_metric;
    const char* gateway;
    uint32_t index;
  } cases[] = {
      // Ethernet 0 + 25 beats Wi-Fi 0 + 50.
      {"interface metrics decide", 0, 0, "192.168.1.1", kEthernetIndex},
      // Ethernet 100 + 25 loses to Wi-Fi 0 + 50.
      {"route metric counts too", 100, 0, "10.1.1.1", kWifiIndex},
  };
  for (const auto& c : cases) {
    r_.commands.clear();
    r_.routes = {
        {"0.0.0.0", 0, "192.168.1.1", kEthernetLuid, kEthernetIndex, c.ethernet_route_metric},
        {"0.0.0.0", 0, "10.1.1.1", kWifiLuid, kWifiIndex, c.wifi_route_metric},
        // Neither the tunnel's own default nor an on-link one is a gateway to keep.
        {"0.0.0.0", 0, "10.0.85.1", kTunnelLuid, kTunnelIndex, 0},
        {"0.0.0.0", 0, "0.0.0.0", kWifiLuid, kWifiIndex, 0}};
    auto network = Network();
    const DefaultGateway gateway = network->FindDefaultGateway(TunSetup::kDevice);
    EXPECT_EQ(gateway.address, c.gateway) << c.name;
    EXPECT_EQ(gateway.device, std::to_string(c.index)) << c.name;

    TunSetup setup(*network, record_dir_ / "record", [](const std::string&) {});
    std::string error;
    ASSERT_TRUE(setup.AddBypassRoutes({"203.0.113.7", "203.0.113.7"}, &error)) << error;
    EXPECT_EQ(Commands("add route"),
              (std::vector<std::string>{"netsh interface ip add route prefix=203.0.113.7/32 "
                                        "interface=" +
                                        std::to_string(c.index) + " nexthop=" + c.gateway +
                                        " metric=1 store=active"}))
        << c.name;
    setup.TearDown();
    EXPECT_EQ(Commands("delete route"),
              (std::vector<std::string>{"netsh interface ip delete route prefix=203.0.113.7/32 "
                                        "interface=" +
                                        std::to_string(c.index) + " nexthop=" + c.gateway +
                                        " store=active"}))
        << c.name;
  }
}

TEST_F(WindowsTunNetworkTest, TheDeviceIsWaitedForByPollingUpToTheBound) {
  auto network = Network();
  TunSetup setup(*network, record_dir_ / "record", [](const std::string&) {});
  r_.device_appears_after = 3;
  EXPECT_TRUE(setup.WaitForDevice(2s, [] { return true; }));
  EXPECT_EQ(r_.device_lookups, 4);

  // Never there: false once the bound has passed, having looked again and again.
  r_.device_lookups = 0;
  r_.device_appears_after = 1 << 30;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(setup.WaitForDevice(300ms, [] { return true; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_GT(r_.device_lookups, 2);

  // tun2socks gone: no more waiting.
  r_.device_lookups = 0;
  EXPECT_FALSE(setup.WaitForDevice(2s, [] { return false; }));
  EXPECT_EQ(r_.device_lookups, 1);
}

// One outgoing connection as the filtering platform sees it at the connect layer.
struct Connection {
  bool ipv6;
  std::string remote;
  uint64_t interface_luid;
  uint8_t protocol;
  uint16_t remote_port;
};

bool InPrefix(const Connection& c, const WindowsFilterRule& rule) {
  unsigned char want[16] = {}, have[16] = {};
  const int family = rule.ipv6 ? AF_INET6 : AF_INET;
  if (inet_pton(family, rule.remote_address.c_str(), want) != 1 ||
      inet_pton(family, c.remote.c_str(), have) != 1) {
    return false;
  }
  for (int bit = 0; bit < rule.remote_prefix_length; ++bit) {
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
    if ((want[bit / 8] & mask) != (have[bit / 8] & mask)) return false;
  }
  return true;
}

// How the platform decides within one sublayer: the heaviest matching rule; nothing
// matching lets the connection through.
bool Allowed(const std::vector<WindowsFilterRule>& rules, const Connection& c) {
  const WindowsFilterRule* decides = nullptr;
  for (const auto& rule : rules) {
    const bool loopback = c.remote == "127.0.0.1" || c.remote == "::1";
    const bool matches =
        rule.ipv6 == c.ipv6 && (rule.remote_address.empty() || InPrefix(c, rule)) &&
        (rule.interface_luid == 0 || rule.interface_luid == c.interface_luid) &&
        (!rule.loopback || loopback) && (rule.protocol == 0 || rule.protocol == c.protocol) &&
        (rule.remote_port == 0 || rule.remote_port == c.remote_port);
    if (matches && (!decides || rule.weight > decides->weight)) decides = &rule;
  }
  return !decides || decides->permit;
}

TEST_F(WindowsTunNetworkTest, TrafficIsHeldBackUntilTheTunnelsDeviceIsLetThroughAndFreedAtTheEnd) {
  auto network = Network();
  TunSetup setup(*network, record_dir_ / "record", [](const std::string&) {});
  const std::vector<std::string> server{"203.0.113.7", "2001:db8::7"};
  std::string warning, error;
  ASSERT_TRUE(setup.AddBypassRoutes(server, &error)) << error;
  warning.clear();
  ASSERT_TRUE(setup.BlockOutsideTraffic(server, {"192.168.1.1"}, &warning, &error)) << error;
  EXPECT_EQ(warning, "");
  EXPECT_TRUE(r_.filter_open);
  EXPECT_EQ(Commands("corvane_block"), std::vector<std::string>{}) << "no block device here";

  constexpr uint8_t kTcp = 6, kUdp = 17, kIcmpv6 = 58;
  struct Case {
    const char* what;
    Connection connection;
    bool while_setting_up;
    bool with_the_tunnel_up;
  } cases[] = {
      {"a web site by the bare link",
       {false, "93.184.216.34", kEthernetLuid, kTcp, 443},
       false,
       false},
      {"a web site through the tunnel",
       {false, "93.184.216.34", kTunnelLuid, kTcp, 443},
       false,
       true},
      {"the core to the VPN server", {false, "203.0.113.7", kEthernetLuid, kTcp, 443}, true, true},
      {"the core to the server's IPv6", {true, "2001:db8::7", kWifiLuid, kTcp, 443}, true, true},
      {"IPv6 by the bare link", {true, "2606:4700::1111", kEthernetLuid, kTcp, 443}, false, false},
      {"DNS over TCP to a link-local resolver",
       {true, "fe80::1", kEthernetLuid, kTcp, 53},
       false,
       false},
      {"a printer on the local network",
       {false, "192.168.1.20", kEthernetLuid, kTcp, 631},
       true,
       true},
      {"DNS to the local network's resolver",
       {false, "192.168.1.1", kEthernetLuid, kUdp, 53},
       false,
       false},
      {"DNS through the tunnel", {false, "8.8.8.8", kTunnelLuid, kUdp, 53}, false, true},
      {"tun2socks to the core", {false, "127.0.0.1", 1, kTcp, 10808}, true, true},
      {"a DHCP renewal", {false, "192.168.1.1", kEthernetLuid, kUdp, 67}, true, true},
      {"neighbour discovery", {true, "ff02::1:ff00:1", kEthernetLuid, kIcmpv6, 0}, true, true},
      {"ICMPv6 beyond the link",
       {true, "2606:4700::1111", kEthernetLuid, kIcmpv6, 0},
       false,
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Allowed(r_.filters, c.connection), c.while_setting_up) << c.what;
  }

  ASSERT_TRUE(setup.AddTunnelRoutes({}, 1s, &error)) << error;
  for (const auto& c : cases) {
    EXPECT_EQ(Allowed(r_.filters, c.connection), c.with_the_tunnel_up) << c.what;
  }

  // Nothing of the filter is on record: it lives in the platform and goes with us.
  setup.TearDown();
  EXPECT_FALSE(r_.filter_open);
  EXPECT_EQ(setup.PendingChanges(), 0u);
}

TEST_F(WindowsTunNetworkTest, ARefusedFilterIsWarnedAboutAndAMissingDeviceFailsTheStart) {
  r_.filter_refusal = "opening the Windows Filtering Platform failed with error 0x80320009";
  auto network = Network();
  TunSetup setup(*network, record_dir_ / "record", [](const std::string&) {});
  std::string warning, error;
  ASSERT_TRUE(setup.BlockOutsideTraffic({"203.0.113.7"}, {}, &warning, &error)) << error;
  EXPECT_EQ(warning,
            "opening the Windows Filtering Platform failed with error 0x80320009; traffic is "
            "not held back while the tunnel is down");
  EXPECT_FALSE(r_.filter_open);
  // Without a filter there is nothing to let the device through.
  EXPECT_TRUE(setup.AddTunnelRoutes({}, 1s, &error)) << error;
  setup.TearDown();

  // With a filter, a device that is not there cannot be let through: no tunnel routes, and
  // the start fails rather than run with everything blocked.
  r_.filter_refusal.clear();
  r_.interfaces.erase(TunSetup::kDevice);
  r_.commands.clear();
  warning.clear();
  ASSERT_TRUE(setup.BlockOutsideTraffic({"203.0.113.7"}, {}, &warning, &error)) << error;
  EXPECT_FALSE(setup.AddTunnelRoutes({}, 1s, &error));
  EXPECT_EQ(error, "corvane_tun is not there to let through the traffic filter");
  EXPECT_EQ(Commands("add route"), std::vector<std::string>{});
  setup.TearDown();
  EXPECT_FALSE(r_.filter_open);
}

// The one hold of the kill switch that is open; fails the test when there is not exactly one.
const std::vector<WindowsFilterRule>& OpenHold(const Recording& r) {
  static const std::vector<WindowsFilterRule> none;
  EXPECT_EQ(r.hold_sessions.size(), 1u) << "the kill switch's open filter sessions";
  return r.hold_sessions.empty() ? none : r.hold_sessions.begin()->second;
}

TEST_F(WindowsTunNetworkTest, TheKillSwitchHoldsThroughTunnelsThatComeAndGoUntilReleased) {
  r_.local_networks = {"192.168.1.23/24", "2001:db8:1::23/64"};
  const auto device = r_.interfaces.extract(TunSetup::kDevice);  // no tunnel yet
  // The kill switch and the tunnel each have their network, as in a program with the rights:
  // the hold is the process's all the same.
  auto kill_switch = Network();
  auto network = Network();
  std::string error;
  ASSERT_TRUE(kill_switch->HoldTraffic({"203.0.113.7"}, {"198.51.100.9", "2001:db8:5::9"}, &error))
      << error;
  EXPECT_TRUE(network->TrafficHeld());

  constexpr uint8_t kTcp = 6, kUdp = 17, kIcmpv6 = 58;
  struct Case {
    const char* what;
    Connection connection;
    bool held;             // the hold alone, no tunnel
    bool with_the_tunnel;  // the hold beside an open tunnel's filter (the heavier block wins)
  } cases[] = {
      {"a web site by the bare link",
       {false, "93.184.216.34", kEthernetLuid, kTcp, 443},
       false,
       false},
      {"a web site through the tunnel",
       {false, "93.184.216.34", kTunnelLuid, kTcp, 443},
       false,
       true},
      {"the core to the VPN server", {false, "203.0.113.7", kEthernetLuid, kTcp, 443}, true, true},
      {"the backend's API host", {false, "198.51.100.9", kWifiLuid, kTcp, 443}, true, false},
      {"the payment gateway by IPv6", {true, "2001:db8:5::9", kWifiLuid, kTcp, 443}, true, false},
      {"a printer on this machine's network",
       {false, "192.168.1.20", kEthernetLuid, kTcp, 631},
       true,
       true},
      {"this machine's IPv6 network",
       {true, "2001:db8:1::9", kEthernetLuid, kTcp, 445},
       true,
       false},
      {"a private network that is not this machine's",
       {false, "10.1.2.3", kEthernetLuid, kTcp, 445},
       false,
       false},
      {"DNS to the local network's resolver",
       {false, "192.168.1.1", kEthernetLuid, kUdp, 53},
       false,
       false},
      {"DNS through the tunnel", {false, "8.8.8.8", kTunnelLuid, kUdp, 53}, false, true},
      {"tun2socks to the core", {false, "127.0.0.1", 1, kTcp, 10808}, true, true},
      {"a DHCP renewal", {false, "192.168.1.1", kEthernetLuid, kUdp, 67}, true, true},
      {"neighbour discovery", {true, "ff02::1:ff00:1", kEthernetLuid, kIcmpv6, 0}, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Allowed(OpenHold(r_), c.connection), c.held) << c.what;

  // A tunnel comes up: its device is let through the hold too.
  r_.interfaces.insert({TunSetup::kDevice, device.mapped()});
  TunSetup setup(*network, record_dir_ / "record", [](const std::string&) {});
  std::string warning;
  ASSERT_TRUE(setup.AddBypassRoutes({"203.0.113.7"}, &error)) << error;
  ASSERT_TRUE(setup.BlockOutsideTraffic({"203.0.113.7"}, {}, &warning, &error)) << error;
  ASSERT_TRUE(setup.AddTunnelRoutes({}, 1s, &error)) << error;
  for (const auto& c : cases) {
    const bool both = Allowed(OpenHold(r_), c.connection) && Allowed(r_.filters, c.connection);
    EXPECT_EQ(both, c.with_the_tunnel) << c.what;
  }

  // The tunnel goes (a dead core, a reconnect): the hold stays, and holds what it held.
  setup.TearDown();
  EXPECT_FALSE(r_.filter_open);
  EXPECT_TRUE(network->TrafficHeld());
  EXPECT_FALSE(Allowed(OpenHold(r_), cases[0].connection));

  // The next tunnel's device has a new LUID: the hold lets that one through instead, in one
  // hold, not one more per tunnel.
  constexpr uint64_t kNextTunnelLuid = 0x4000;
  r_.interfaces[TunSetup::kDevice].luid = kNextTunnelLuid;
  ASSERT_TRUE(network->AllowThroughFilter(TunSetup::kDevice, &error)) << error;
  EXPECT_TRUE(Allowed(OpenHold(r_), {false, "93.184.216.34", kNextTunnelLuid, kTcp, 443}));
  EXPECT_FALSE(Allowed(OpenHold(r_), {false, "93.184.216.34", kTunnelLuid, kTcp, 443}));

  ASSERT_TRUE(kill_switch->ReleaseTraffic(&error)) << error;
  EXPECT_FALSE(network->TrafficHeld());
  EXPECT_TRUE(r_.hold_sessions.empty());
}

TEST_F(WindowsTunNetworkTest, AKillSwitchRequestThatCannotBeHeldLeavesTheHoldInPlace) {
  r_.local_networks = {"192.168.1.23/24"};
  auto network = Network();
  std::string error;
  ASSERT_TRUE(network->HoldTraffic({"203.0.113.7"}, {}, &error)) << error;
  const auto before = OpenHold(r_);
  struct Case {
    const char* what;
    std::vector<std::string> servers;
    std::vector<std::string> local_networks;
    std::string refusal;  // set: the filtering platform refuses
  } const cases[] = {
      {"no server", {}, {"192.168.1.23/24"}, ""},
      {"loopback as the server", {"127.0.0.1"}, {"192.168.1.23/24"}, ""},
      {"a host name as the server", {"vpn.example.com"}, {"192.168.1.23/24"}, ""},
      {"the whole address space as a local network", {"203.0.113.8"}, {"0.0.0.0/0"}, ""},
      {"the platform refusing", {"203.0.113.8"}, {"192.168.1.23/24"}, "error 0x80320009"},
  };
  for (const auto& c : cases) {
    r_.local_networks = c.local_networks;
    r_.filter_refusal = c.refusal;
    error.clear();
    EXPECT_FALSE(network->HoldTraffic(c.servers, {}, &error)) << c.what;
    EXPECT_NE(error, "") << c.what;
    EXPECT_TRUE(network->TrafficHeld()) << c.what;
    EXPECT_EQ(OpenHold(r_), before) << c.what;
  }
  // More local networks than the lists take: the first ones are kept, the hold goes up.
  r_.filter_refusal.clear();
  r_.local_networks.clear();
  for (int i = 0; i < 20; ++i) r_.local_networks.push_back("10." + std::to_string(i) + ".0.1/16");
  ASSERT_TRUE(network->HoldTraffic({"203.0.113.7"}, {}, &error)) << error;
  EXPECT_TRUE(Allowed(OpenHold(r_), {false, "10.15.3.3", kEthernetLuid, 6, 445}));
  EXPECT_FALSE(Allowed(OpenHold(r_), {false, "10.16.3.3", kEthernetLuid, 6, 445}));
}

TEST_F(WindowsTunNetworkTest, OnlyWellFormedValuesReachNetsh) {
  auto network = Network();
  std::string error;
  EXPECT_FALSE(network->AddRoute({"0.0.0.0", 1, "10.0.85.1", "a\"b", 1}, &error));
  EXPECT_FALSE(network->AddRoute({"0.0.0.0", 33, "10.0.85.1", TunSetup::kDevice, 1}, &error));
  EXPECT_FALSE(network->AddressDevice(TunSetup::kDevice, "10.0.85.256", 24, &error));
  EXPECT_FALSE(network->SetDeviceDns(TunSetup::kDevice, {"8.8.8.8; rm"}, &error));
  EXPECT_FALSE(network->OpenTrafficFilter({"203.0.113.7 or any"}, &error));
  EXPECT_FALSE(r_.filter_open);
  EXPECT_TRUE(r_.commands.empty());
  ASSERT_TRUE(network->AddressDevice(TunSetup::kDevice, "10.0.85.2", 24, &error));
  EXPECT_EQ(r_.commands.back(),
            "netsh interface ip set address name=corvane_tun source=static addr=10.0.85.2 "
            "mask=255.255.255.0 gateway=none");
}

}  // namespace
}  // namespace corvane::platform
