// The network and power notifications against the real system calls (Wine's in the cross
// build): registration and cancellation, and which changes count, told with the route and
// interface rows the system itself lists. Wine 8 registers both IP helper notifications and the
// power notification without ever calling back, so the changes are handed to the handlers the
// system would call.
// Winsock (in the first) before anything that includes windows.h.
#include "route_interface_notifications.h"

#include "power_resume_notifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

namespace tesmir::desktop {
namespace {

std::optional<MIB_IPFORWARD_ROW2> anyRoute() {
  MIB_IPFORWARD_TABLE2* table = nullptr;
  if (GetIpForwardTable2(AF_UNSPEC, &table) != NO_ERROR) return std::nullopt;
  std::optional<MIB_IPFORWARD_ROW2> row;
  if (table->NumEntries > 0) row = table->Table[0];
  FreeMibTable(table);
  return row;
}

// The first interface the system lists that `matches`, as a notification names it.
template <typename Matches>
std::optional<MIB_IPINTERFACE_ROW> listedInterface(Matches matches) {
  MIB_IF_TABLE2* table = nullptr;
  if (GetIfTable2(&table) != NO_ERROR) return std::nullopt;
  std::optional<MIB_IPINTERFACE_ROW> row;
  for (ULONG i = 0; i < table->NumEntries && !row; ++i) {
    if (matches(table->Table[i])) {
      row.emplace();
      row->Family = AF_INET;
      row->InterfaceLuid = table->Table[i].InterfaceLuid;
    }
  }
  FreeMibTable(table);
  return row;
}

TEST(RouteInterfaceNotifications, RegistersAndCancelsAgainAndAgain) {
  RouteInterfaceNotifications notifications;
  for (int round = 0; round < 3; ++round) {
    std::string error;
    EXPECT_TRUE(notifications.start([] {}, &error)) << error;
    notifications.stop();
  }
  notifications.stop();  // a second stop is harmless
}

TEST(RouteInterfaceNotifications, OnlyADefaultRouteOutsideTheTunnelCounts) {
  const auto route = anyRoute();
  ASSERT_TRUE(route) << "the system lists no route";
  ASSERT_FALSE(isTunnelInterface(route->InterfaceLuid));
  std::atomic<int> told{0};
  RouteInterfaceNotifications notifications;
  std::string error;
  ASSERT_TRUE(notifications.start([&] { ++told; }, &error)) << error;

  struct Case {
    const char* name;
    UINT8 prefix_length;
    MIB_NOTIFICATION_TYPE type;
    bool counts;
  } const cases[] = {
      {"a default route added", 0, MibAddInstance, true},
      {"a default route's gateway or metric changed", 0, MibParameterNotification, true},
      {"a default route removed", 0, MibDeleteInstance, true},
      {"a host route (the tunnel's server route)", 32, MibAddInstance, false},
      {"a half route (the tunnel's own)", 1, MibAddInstance, false},
      {"the listing at registration", 0, MibInitialNotification, false},
  };
  int expected = 0;
  for (const Case& c : cases) {
    MIB_IPFORWARD_ROW2 row = *route;
    row.DestinationPrefix.PrefixLength = c.prefix_length;
    EXPECT_EQ(notifications.onRouteChange(&row, c.type), c.counts) << c.name;
    expected += c.counts ? 1 : 0;
  }
  EXPECT_FALSE(notifications.onRouteChange(nullptr, MibParameterNotification));
  EXPECT_EQ(told.load(), expected);
}

TEST(RouteInterfaceNotifications, AnInterfaceThatWasUpAndGoesAwayCountsOnce) {
  const auto up = listedInterface([](const MIB_IF_ROW2& row) {
    return row.OperStatus == IfOperStatusUp && row.Type != IF_TYPE_SOFTWARE_LOOPBACK;
  });
  const auto loopback =
      listedInterface([](const MIB_IF_ROW2& row) { return row.Type == IF_TYPE_SOFTWARE_LOOPBACK; });
  ASSERT_TRUE(up && loopback) << "the system lists no interface that is up, or no loopback";
  std::atomic<int> told{0};
  RouteInterfaceNotifications notifications;
  std::string error;
  ASSERT_TRUE(notifications.start([&] { ++told; }, &error)) << error;

  // Still up: its addresses or metric changed, not whether it carries.
  EXPECT_FALSE(notifications.onInterfaceChange(&*up, MibParameterNotification));
  EXPECT_FALSE(notifications.onInterfaceChange(&*loopback, MibDeleteInstance));
  EXPECT_EQ(told.load(), 0);
  EXPECT_TRUE(notifications.onInterfaceChange(&*up, MibDeleteInstance));
  EXPECT_EQ(told.load(), 1);
  // Forgotten once gone: a second removal, or one of an interface never seen, tells nothing.
  EXPECT_FALSE(notifications.onInterfaceChange(&*up, MibDeleteInstance));
  MIB_IPINTERFACE_ROW unknown = *up;
  unknown.InterfaceLuid.Value = 0x7FFF000000000001ULL;
  EXPECT_FALSE(notifications.onInterfaceChange(&unknown, MibParameterNotification));
  EXPECT_FALSE(notifications.onInterfaceChange(&unknown, MibDeleteInstance));
  EXPECT_EQ(told.load(), 1);
}

TEST(RouteInterfaceNotifications, AnInterfaceThatWasDownAndGoesAwayTellsNothing) {
  const auto down =
      listedInterface([](const MIB_IF_ROW2& row) { return row.OperStatus != IfOperStatusUp; });
  if (!down) GTEST_SKIP() << "the system lists no interface that is down";
  std::atomic<int> told{0};
  RouteInterfaceNotifications notifications;
  std::string error;
  ASSERT_TRUE(notifications.start([&] { ++told; }, &error)) << error;
  EXPECT_FALSE(notifications.onInterfaceChange(&*down, MibParameterNotification));
  EXPECT_FALSE(notifications.onInterfaceChange(&*down, MibDeleteInstance));
  EXPECT_EQ(told.load(), 0);
}

TEST(PowerResumeNotifications, RegistersAndTellsOnlyWakeUps) {
  std::atomic<int> resumed{0};
  PowerResumeNotifications notifications;
  std::string error;
  ASSERT_TRUE(notifications.start([&] { ++resumed; }, &error)) << error;
  struct Case {
    const char* name;
    ULONG event;
    bool wake_up;
  } const cases[] = {
      {"resumed (sent at every wake-up)", PBT_APMRESUMEAUTOMATIC, true},
      {"resumed by a user (follows the one above)", PBT_APMRESUMESUSPEND, false},
      {"going to sleep", PBT_APMSUSPEND, false},
      {"a power setting changed", PBT_POWERSETTINGCHANGE, false},
      {"on battery or mains", PBT_APMPOWERSTATUSCHANGE, false},
  };
  int expected = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(notifications.onPowerEvent(c.event), c.wake_up) << c.name;
    expected += c.wake_up ? 1 : 0;
  }
  EXPECT_EQ(resumed.load(), expected);
  notifications.stop();
  notifications.stop();
  ASSERT_TRUE(notifications.start([&] { ++resumed; }, &error)) << error;
}

}  // namespace
}  // namespace tesmir::desktop
