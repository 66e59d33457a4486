#pragma once

// What the home screen shows for a connection state: the status line, the configuration card,
// the hint under the big button, the badge, the status emblem and the big button itself. A pure
// function of the controller's values, so the view only binds (the colours and symbols of a
// state are the Theme's).

#include <QString>

#include "services/vpn_connection_state.h"

namespace tesmir::pages {

struct HomeStatus {
  VpnConnectionState state = VpnConnectionState::disconnected;
  bool connected = false;
  bool working = false;  // initializing, connecting, disconnecting or reconnecting
  bool hasConfig = false;
  // The kill switch holds traffic and there is no tunnel: the screen offers to connect (the
  // big button) or to let traffic go without the VPN.
  bool blocked = false;

  QString statusText;

  QString pillText;

  QString configTitle;
  QString configSubtitle;

  QString hint;

  QString badgeText;

  QString emblemLabel;
  QString emblemHint;

  QString buttonAnimation;  // resource path of the Lottie file
  bool buttonLoops = false;
  QString buttonLabel;

  QString trafficText;  // the counters while connected, else empty

  friend bool operator==(const HomeStatus&, const HomeStatus&) = default;
};

struct HomeStatusInput {
  VpnConnectionState state = VpnConnectionState::disconnected;
  bool hasConfig = false;
  QString activeRemark;  // empty: none
  QString errorMessage;  // empty: none
  qint64 uploadBytes = 0;
  qint64 downloadBytes = 0;
  VpnReconnectReason reconnectReason = VpnReconnectReason::none;  // while reconnecting
};

HomeStatus describeHomeStatus(const HomeStatusInput& input);

// "0 B", "1.5 KB", "12.3 MB", ... (base 1024).
QString formatBytes(qint64 bytes);

}  // namespace tesmir::pages
