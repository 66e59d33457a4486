// The Windows tunnel's decisions against a recording double of the Windows network layer:
// which routes it adds and how, how it finds them again to undo them, which default
// gateway it keeps, and how it waits for the device. The double plays Windows' part: netsh
// route commands change its table, and it may store a metric other than the one asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host_paths.h"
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

struct Recording {
  std::vector<std::string> commands;  // "netsh interface ip add route prefix=..."
  std::vector<WindowsRoute> routes;
  std::map<std::string, WindowsInterface> interfaces;  // by alias
  int device_lookups = 0;
  int device_appears_after = 0;  // lookups of the tunnel device before it exists
  uint32_t stored_metric = 0;    // what Windows keeps for an added route; 0: as asked
};

std::string Value(const std::vector<std::string>& arguments, const std::string& key) {
  for (const auto& argument : arguments) {
    if (argument.rfind(key + "=", 0) == 0) return argument.substr(key.size() + 1);
  }
  return {};
}

class RecordingLayer : public WindowsNetworkLayer {
 public:
  explicit RecordingLayer(Recording& recording) : r_(recording) {}
  bool IsElevated() override { return true; }
  std::optional<WindowsInterface> InterfaceByAlias(const std::string& alias) override {
    if (alias == TunSetup::kDevice && ++r_.device_lookups <= r_.device_appears_after) {
      return std::nullopt;
    }
    const auto found = r_.interfaces.find(alias);
    if (found == r_.interfaces.end()) return std::nullopt;
    return found->second;
  }
  std::vector<WindowsInterface> Interfaces() override {
    std::vector<WindowsInterface> all;
    for (const auto& [alias, interface] : r_.interfaces) all.push_back(interface);
    return all;
  }
  std::vector<WindowsRoute> Ipv4Routes() override { return r_.routes; }
  ToolResult Run(const std::string& program, const std::vector<std::string>& arguments) override {
    std::string command = program;
    for (const auto& argument : arguments) command += " " + argument;
    r_.commands.push_back(command);
    if (program == "netsh" && arguments.size() > 3 && arguments[3] == "route") {
      Route(arguments[2], arguments);
    }
    return {true, false, 0, "", ""};
  }
  long long BootTimeSeconds() override { return 1000; }

 private:
  // What Windows does with "netsh interface ip add|delete route".
  void Route(const std::string& verb, const std::vector<std::string>& arguments) {
    const std::string prefix = Value(arguments, "prefix");
    const std::string interface = Value(arguments, "interface");
    const auto slash = prefix.find('/');
    WindowsRoute row{prefix.substr(0, slash),
                     std::stoi(prefix.substr(slash + 1)),
                     Value(arguments, "nexthop"),
                     0,
                     0,
                     0};
    for (const auto& [alias, known] : r_.interfaces) {
      if (alias == interface || std::to_string(known.index) == interface) {
        row.interface_luid = known.luid;
        row.interface_index = known.index;
      }
    }
    auto same = [&](const WindowsRoute& other) {
      return other.destination == row.destination && other.prefix_length == row.prefix_length &&
             other.next_hop == row.next_hop && other.interface_luid == row.interface_luid;
    };
    r_.routes.erase(std::remove_if(r_.routes.begin(), r_.routes.end(), same), r_.routes.end());
    if (verb == "add") {
      const uint32_t asked = static_cast<uint32_t>(std::stoul(Value(arguments, "metric")));
      row.metric = r_.stored_metric ? r_.stored_metric : asked;
      r_.routes.push_back(row);
    }
  }
  Recording& r_;
};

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
    std::string warning, error;
    ASSERT_TRUE(setup.AddBypassRoutes({"203.0.113.7", "203.0.113.7"}, &warning, &error)) << error;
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

TEST_F(WindowsTunNetworkTest, OnlyWellFormedValuesReachNetsh) {
  auto network = Network();
  std::string error;
  EXPECT_FALSE(network->AddRoute({"0.0.0.0", 1, "10.0.85.1", "a\"b", 1}, &error));
  EXPECT_FALSE(network->AddRoute({"0.0.0.0", 33, "10.0.85.1", TunSetup::kDevice, 1}, &error));
  EXPECT_FALSE(network->AddressDevice(TunSetup::kDevice, "10.0.85.256", 24, &error));
  EXPECT_FALSE(network->SetDeviceDns(TunSetup::kDevice, {"8.8.8.8; rm"}, &error));
  EXPECT_TRUE(r_.commands.empty());
  ASSERT_TRUE(network->AddressDevice(TunSetup::kDevice, "10.0.85.2", 24, &error));
  EXPECT_EQ(r_.commands.back(),
            "netsh interface ip set address name=corvane_tun source=static addr=10.0.85.2 "
            "mask=255.255.255.0 gateway=none");
}

}  // namespace
}  // namespace corvane::platform
