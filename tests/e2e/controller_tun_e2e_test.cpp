// The connection controller with the real plug-in in the tunnel mode (root only), in the
// lab's client namespace: a core that dies is stopped and brought back without a press, a
// disconnect during the wait before that ends it at once, and logind's wake-up signal on a bus
// of the test's own, or a default route that moves to another link, brings the tunnel back too.
#include <chrono>
#include <iostream>

#include "controller_lab_test.h"
#include "desktop/connection_upkeep.h"
#include "desktop/network_watch.h"
#include "desktop/platform/linux/testing/private_dbus.h"

namespace e2e {
namespace {

using corvane::testing::finish;
using State = tesmir::VpnConnectionState;

class ControllerTunE2eTest : public ControllerLabTest {};

TEST_F(ControllerTunE2eTest, ACoreThatDiesIsBroughtBackAndCarriesTrafficAgain) {
  ASSERT_FALSE(SiteReachable()) << "the site must be out of the client's reach on its own";
  ConnectAndCheck();
  const std::vector<State> seen = RecordStatesWhile([&] {
    KillCore();
    return corvane::testing::runUntil(
        [&] { return service_.connectionState() == State::connected && SiteReachable(); }, 20s);
  });
  EXPECT_EQ(seen, (std::vector<State>{State::reconnecting, State::connected}));
  EXPECT_FALSE(service_.errorMessage().has_value());
  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  ExpectNothingLeft();
}

TEST_F(ControllerTunE2eTest, ADisconnectWhileWaitingToReconnectEndsItAndLeavesTheMachineAsBefore) {
  ConnectAndCheck();
  KillCore();
  ASSERT_TRUE(corvane::testing::runUntil([&] { return service_.isReconnecting(); }, 15s));
  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  EXPECT_EQ(service_.connectionState(), State::disconnected);
  ASSERT_TRUE(corvane::testing::runUntil([&] { return Children().empty(); }, 15s));
  ExpectNothingLeft();
  // Past the first attempt's wait nothing comes back.
  corvane::testing::runFor(1500ms);
  EXPECT_EQ(service_.connectionState(), State::disconnected);
  ExpectNothingLeft();
  EXPECT_FALSE(SiteReachable());
}

TEST_F(ControllerTunE2eTest, LogindsWakeUpSignalBringsTheTunnelBack) {
  ConnectAndCheck();
  {
    tesmir::desktop::testing::PrivateDbus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    tesmir::desktop::ConnectionUpkeep upkeep(
        service_, tesmir::desktop::makeSystemResumeWatch(bus.address()), nullptr);
    QDBusConnection logind = bus.logind();
    const std::vector<State> seen = RecordStatesWhile([&] {
      EXPECT_TRUE(tesmir::desktop::testing::PrivateDbus::sendPrepareForSleep(logind, true));
      EXPECT_TRUE(tesmir::desktop::testing::PrivateDbus::sendPrepareForSleep(logind, false));
      return corvane::testing::runUntil([&] { return service_.isReconnecting(); }, 10s) &&
             corvane::testing::runUntil(
                 [&] { return service_.connectionState() == State::connected && SiteReachable(); },
                 20s);
    });
    EXPECT_EQ(seen, (std::vector<State>{State::reconnecting, State::connected}));
  }
  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  ExpectNothingLeft();
}

TEST_F(ControllerTunE2eTest, WhenTheDefaultRouteMovesToAnotherLinkTheTunnelFollowsIt) {
  AddSecondLink();
  tesmir::desktop::ConnectionUpkeep upkeep(service_, nullptr,
                                           tesmir::desktop::makeSystemNetworkWatch());
  ConnectAndCheck();
  std::cout << "network change -> traffic again: " << FollowTheDefaultRouteToTheSecondLink().count()
            << " ms\n";

  ASSERT_EQ(finish(service_.disconnect(), 30s).errorText(), "");
  const auto devices = lab_->Devices(lab_->client());
  EXPECT_EQ(std::count(devices.begin(), devices.end(), "corvane_tun"), 0);
  EXPECT_EQ(Children(), std::vector<int>{});
}

}  // namespace
}  // namespace e2e
