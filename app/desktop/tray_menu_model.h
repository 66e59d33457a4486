#pragma once

// What the tray icon shows for the connection: which icon, the tooltip (the home screen's state
// text) and the connect/disconnect entry. A pure function, so the tray only applies it.

#include <QString>

#include "services/vpn_connection_state.h"

namespace tesmir::desktop {

enum class TrayIconKind { disconnected, connecting, connected, error };

struct TrayMenuInput {
  VpnConnectionState state = VpnConnectionState::disconnected;
  QString statusText;      // the home screen's state text
  bool homeShown = false;  // a signed-in user's home screen is open
  bool homeBusy = false;   // the connection's flows are busy (the home screen's menu waits)
};

struct TrayMenu {
  TrayIconKind icon = TrayIconKind::disconnected;
  QString tooltip;
  QString toggleText;
  // The entry does what the home screen's big button does, so it follows that button's guards.
  bool toggleEnabled = false;

  friend bool operator==(const TrayMenu&, const TrayMenu&) = default;
};

TrayMenu describeTrayMenu(const TrayMenuInput& input);

// The menu's fixed entries.
namespace trayTexts {
inline const QString kShowWindow = QStringLiteral("نمایش پنجره");
inline const QString kSettings = QStringLiteral("تنظیمات");
inline const QString kOpenLogsFolder = QStringLiteral("باز کردن پوشه گزارش‌ها");
inline const QString kStartWithSystem = QStringLiteral("اجرا با روشن شدن سیستم");
inline const QString kQuit = QStringLiteral("خروج");
}  // namespace trayTexts

}  // namespace tesmir::desktop
