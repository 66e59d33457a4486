/*
 * Converts ConnectionSettings to three text keys in a QSettings store and back. Loading keeps the
 * defaults for missing, blank or unknown values. Saving always writes the mode and the kill
 * switch, writes the delay test URL only when it differs from the default, and then syncs to disk.
 */
#include "services/connection_settings.h"

namespace tesmir {
namespace {

// The mode and the kill switch are stored as text, not as an enum number or a bool.
const QString kModeKey = QStringLiteral("connection/mode");
const QString kDelayTestUrlKey = QStringLiteral("connection/delay_test_url");
const QString kKillSwitchKey = QStringLiteral("connection/kill_switch");
const QString kProxyModeValue = QStringLiteral("system_proxy");
const QString kTunnelModeValue = QStringLiteral("tunnel");

}  // namespace

ConnectionSettings loadConnectionSettings(const QSettings& store) {
  ConnectionSettings settings;
  // Anything but the proxy's value (a missing key, an older or damaged one) is the tunnel.
  if (store.value(kModeKey).toString() == kProxyModeValue) {
    settings.mode = ConnectionMode::systemProxy;
  }
  const QString url = store.value(kDelayTestUrlKey).toString().trimmed();
  // A blank or missing URL keeps the default from ConnectionSettings.
  if (!url.isEmpty()) settings.delayTestUrl = url;
  // Only an explicit "true" turns it on.
  settings.killSwitch = store.value(kKillSwitchKey).toString() == QStringLiteral("true");
  return settings;
}

void saveConnectionSettings(QSettings& store, const ConnectionSettings& settings) {
  store.setValue(kModeKey,
                 settings.mode == ConnectionMode::systemProxy ? kProxyModeValue : kTunnelModeValue);
  // A URL equal to the default is not written, so whatever is stored under that key stays
  // unchanged.
  if (settings.delayTestUrl != ConnectionSettings().delayTestUrl) {
    store.setValue(kDelayTestUrlKey, settings.delayTestUrl);
  }
  store.setValue(kKillSwitchKey,
                 settings.killSwitch ? QStringLiteral("true") : QStringLiteral("false"));
  // The values are flushed at once instead of waiting for QSettings to write them later.
  store.sync();
}

}  // namespace tesmir
