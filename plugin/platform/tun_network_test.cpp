/*
 * Checks the text filters that decide what may reach the system tools against a table of accepted
 * and refused strings, then checks the real TunNetwork that CreateTunNetwork gives for this
 * machine. Its scope must match only itself, and unknown or option-like device names must not
 * exist. The default gateway must be empty or a dotted quad, and malformed routes must be refused.
 */
#include "tun_network.h"

#include <gtest/gtest.h>

namespace corvane::platform {
namespace {

TEST(TunNetworkTest, OnlyPlainAddressesAndDeviceNamesReachTheSystemTools) {
  struct Case {
    const char* text;
    bool address;
    bool device;
  } cases[] = {
      {"10.0.85.2", true, true},    {"255.255.255.255", true, true}, {"0.0.0.0", true, true},
      {"256.1.1.1", false, true},   {"1.2.3", false, true},          {"1.2.3.4.", false, true},
      {"1.2.3.4.5", false, true},   {" 1.2.3.4", false, false},      {"1.2.3.4 ", false, false},
      {"1..3.4", false, true},      {"1234.1.1.1", false, true},     {"+1.2.3.4", false, true},
      {"corvane_tun", false, true}, {"eth0", false, true},           {"Ethernet 2", false, false},
      {"-rf", false, false},        {"a/b", false, false},           {"a\"b", false, false},
      {"", false, false},           {"tun\n0", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDottedQuad(c.text), c.address) << '"' << c.text << '"';
    EXPECT_EQ(IsSafeDeviceName(c.text), c.device) << '"' << c.text << '"';
  }
  // 65 characters is one past the 64-character limit.
  EXPECT_FALSE(IsSafeDeviceName(std::string(65, 'a')));
}

TEST(TunNetworkTest, ScopeMatchesItselfOnlyAndUnknownDevicesDoNotExist) {
  // This runs against the implementation for the machine running the test, so its results depend
  // on that machine's routes.
  auto network = CreateTunNetwork();
  EXPECT_TRUE(network->SameScope(network->Scope()));
  // A made-up scope and an empty one must both fail to match.
  EXPECT_FALSE(network->SameScope("boot:0"));
  EXPECT_FALSE(network->SameScope(""));
  EXPECT_FALSE(network->DeviceExists("corvane_no_such_device"));
  EXPECT_FALSE(network->DeviceExists("-x"));
  const DefaultGateway gateway = network->FindDefaultGateway("corvane_tun");
  // A machine without an IPv4 default route gives an empty address, which the test also accepts.
  EXPECT_TRUE(gateway.address.empty() || IsDottedQuad(gateway.address)) << gateway.address;
  std::string error;
  // The gateway's last part, 999, is above 255, so the route is refused with exactly this line.
  EXPECT_FALSE(network->AddRoute({"1.2.3.4", 32, "1.2.3.999", "", 1}, &error));
  EXPECT_EQ(error, "refusing a malformed route");
  // A device name starting with '-' must be refused as well.
  EXPECT_FALSE(network->AddRoute({"1.2.3.4", 32, "10.0.0.1", "-bad", 1}, &error));
}

}  // namespace
}  // namespace corvane::platform
