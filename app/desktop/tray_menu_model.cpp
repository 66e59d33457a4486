/*
 * Maps the connection state and the home screen's flags to a TrayMenu value. iconFor picks one of
 * four icon kinds, and describeTrayMenu adds the tooltip, the toggle wording and whether the
 * toggle may be used.
 */
#include "desktop/tray_menu_model.h"

namespace tesmir::desktop {

namespace {

// Every transitional state shows the connecting icon, and disconnected falls through to the
// default return.
TrayIconKind iconFor(VpnConnectionState state) {
  switch (state) {
    case VpnConnectionState::connected:
      return TrayIconKind::connected;
    case VpnConnectionState::error:
    case VpnConnectionState::blocked:  // no tunnel, and nothing else gets out
      return TrayIconKind::error;
    case VpnConnectionState::initializing:
    case VpnConnectionState::connecting:
    case VpnConnectionState::disconnecting:
    case VpnConnectionState::reconnecting:
      return TrayIconKind::connecting;
    case VpnConnectionState::disconnected:
      break;
  }
  return TrayIconKind::disconnected;
}

}  // namespace

TrayMenu describeTrayMenu(const TrayMenuInput& input) {
  TrayMenu menu;
  menu.icon = iconFor(input.state);
  menu.tooltip = QStringLiteral("Tesmir VPN\n") + input.statusText;
  // The same words as the home screen's button.
  const bool up = input.state == VpnConnectionState::connected ||
                  input.state == VpnConnectionState::reconnecting;
  // Reconnecting counts as up, so the entry offers the disconnect wording while a dropped tunnel
  // is being restored.
  menu.toggleText = up ? QStringLiteral("قطع اتصال وی‌پی‌ان") : QStringLiteral("اتصال وی‌پی‌ان");
  menu.toggleEnabled = input.homeShown && !input.homeBusy;
  return menu;
}

}  // namespace tesmir::desktop
