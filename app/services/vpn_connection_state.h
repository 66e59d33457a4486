#pragma once

// The connection state every screen shows. The values sit in a gadget so that Qt and QML know
// their names.

#include <QObject>
#include <QString>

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
  };
  Q_ENUM(State)
};

using VpnConnectionState = VpnConnection::State;

// The value's name, e.g. "connected".
QString toString(VpnConnectionState state);

}  // namespace tesmir
