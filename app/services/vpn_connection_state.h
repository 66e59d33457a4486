#pragma once

// The connection state every screen and the tray show, and why a tunnel is being brought back.
// The values sit in a gadget so that Qt and QML know their names.

#include <QObject>
#include <QString>

#include <chrono>

namespace tesmir {

class VpnConnection {
  Q_GADGET

 public:
  enum class State {
    initializing,   // the core bridge is being set up (first use)
    disconnected,   // no tunnel: the idle and the initial state
    connecting,     // a start of the core was requested and has not completed
    connected,      // the core runs with the active configuration
    disconnecting,  // a stop of the core was requested and has not completed
    error,          // the last operation failed; errorMessage holds the reason
    reconnecting,   // the user wants the tunnel and it is being brought back (see Reason)
    blocked,        // no tunnel, and the kill switch holds traffic back until connect or disconnect
  };
  Q_ENUM(State)

  // Why the tunnel is being brought back while the state is reconnecting.
  enum class Reason {
    none,
    coreEnded,       // the core or tun2socks ended by itself
    notCarrying,     // nothing came in and a probe through the tunnel failed
    networkChanged,  // the default route, its gateway or a link changed
    resumed,         // the machine woke from sleep
  };
  Q_ENUM(Reason)
};

using VpnConnectionState = VpnConnection::State;
using VpnReconnectReason = VpnConnection::Reason;

// The value's name, e.g. "connected".
QString toString(VpnConnectionState state);
QString toString(VpnReconnectReason reason);

// The wait before reconnect attempt `attempt` (0 for the first): 0.5 s, doubling each time,
// at most 30 s.
std::chrono::milliseconds reconnectDelay(int attempt);

}  // namespace tesmir
