#pragma once

// How the program connects, as the user set it on the settings page. Kept in the application's
// settings store, so it survives a restart.

#include <QSettings>
#include <QString>

namespace tesmir {

enum class ConnectionMode {
  // All of the computer's traffic through the tunnel device (the default).
  tunnel,
  // Only programs that follow the system proxy use the core's local proxy.
  systemProxy,
};

struct ConnectionSettings {
  ConnectionMode mode = ConnectionMode::tunnel;
  // The address a delay test asks for through a server.
  QString delayTestUrl = QStringLiteral("https://www.gstatic.com/generate_204");
  // The kill switch (off by default): while the user wants the tunnel, nothing leaves outside
  // it (VpnService::setKillSwitch). "Connect at start" is its own setting (connect_at_start.h).
  bool killSwitch = false;
};

ConnectionSettings loadConnectionSettings(const QSettings& store);
void saveConnectionSettings(QSettings& store, const ConnectionSettings& settings);

}  // namespace tesmir
