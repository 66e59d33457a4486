/*
 * Checks describeTrayMenu against a table of states and a table of home-screen flag pairs,
 * comparing the icon, the toggle text, the tooltip and whether the toggle is enabled.
 */
#include "desktop/tray_menu_model.h"

#include <gtest/gtest.h>

namespace tesmir::desktop {
namespace {

using State = VpnConnectionState;

TEST(TrayMenuModelTest, IconAndToggleTextFollowTheState) {
  struct Case {
    State state;
    TrayIconKind icon;
    const char16_t* toggle;
  };
  const Case cases[] = {
      {State::initializing, TrayIconKind::connecting, u"اتصال وی‌پی‌ان"},
      {State::disconnected, TrayIconKind::disconnected, u"اتصال وی‌پی‌ان"},
      {State::connecting, TrayIconKind::connecting, u"اتصال وی‌پی‌ان"},
      {State::connected, TrayIconKind::connected, u"قطع اتصال وی‌پی‌ان"},
      {State::disconnecting, TrayIconKind::connecting, u"اتصال وی‌پی‌ان"},
      {State::error, TrayIconKind::error, u"اتصال وی‌پی‌ان"},
      {State::reconnecting, TrayIconKind::connecting, u"قطع اتصال وی‌پی‌ان"},
  };
  for (const Case& c : cases) {
    // The home screen is shown and not busy, so only the state varies. The fixed status text also
    // checks that the tooltip is the product line followed by that text.
    const TrayMenu menu = describeTrayMenu({c.state, QStringLiteral("متصل و ایمن"), true, false});
    EXPECT_EQ(menu.icon, c.icon) << toString(c.state).toStdString();
    EXPECT_EQ(menu.toggleText, QString::fromUtf16(c.toggle)) << toString(c.state).toStdString();
    EXPECT_EQ(menu.tooltip, QStringLiteral("Tesmir VPN\nمتصل و ایمن"));
  }
}

TEST(TrayMenuModelTest, ToggleIsEnabledOnlyWhileTheHomeScreensButtonIs) {
  struct Case {
    bool homeShown;
    bool homeBusy;
    bool enabled;
  };
  // Only shown-and-not-busy enables the toggle. Being busy, or having no home screen, disables it,
  // and describeTrayMenu does not look at the state for this flag.
  for (const Case& c :
       {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    EXPECT_EQ(describeTrayMenu({State::connected, {}, c.homeShown, c.homeBusy}).toggleEnabled,
              c.enabled)
        << c.homeShown << c.homeBusy;
  }
}

}  // namespace
}  // namespace tesmir::desktop
