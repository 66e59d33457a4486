/*
 * Keeps an in-process log of the controller's states. recordConnectionHistory writes the current
 * state once and then one UTC-stamped line per change signal, with error text for error states,
 * into a static list of at most 500 lines that connectionHistory copies out.
 */
#include "desktop/connection_history.h"

#include <QDateTime>

#include "services/vpn_service.h"

namespace tesmir::desktop {
namespace {

constexpr qsizetype kMaxLines = 500;

QStringList& lines() {
  static QStringList history;
  return history;
}

void append(const VpnService& vpn) {
  QString line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
                 toString(vpn.connectionState());
  if (vpn.connectionState() == VpnConnectionState::error && vpn.errorMessage()) {
    line += QStringLiteral(": ") + *vpn.errorMessage();
  }
  lines().append(line);
  if (lines().size() > kMaxLines) lines().removeFirst();
}

}  // namespace

void recordConnectionHistory(VpnService& vpn) {
  static bool recording = false;
  // A second call returns early, so each change is appended once, not once per call.
  if (recording) return;
  recording = true;
  append(vpn);
  QObject::connect(&vpn, &VpnService::connectionStateChanged, &vpn, [&vpn] { append(vpn); });
}

QStringList connectionHistory() { return lines(); }

}  // namespace tesmir::desktop
