#pragma once

// The connection controller as the QML singleton `VpnService`: views may bind its observable
// values (connectionState, errorMessage, activeRemark, hasConfig, isConnected, isBusy and the
// traffic counters), each of which notifies only when it really changes. The state logic stays
// in C++: page models turn these values into what a screen shows.

#include <QtQml/qqmlregistration.h>
#include <QQmlEngine>

#include "services/vpn_connection_state.h"
#include "services/vpn_service.h"

namespace tesmir::pages {

struct VpnServiceForeign {
  Q_GADGET
  QML_FOREIGN(tesmir::VpnService)
  QML_NAMED_ELEMENT(VpnService)
  QML_SINGLETON

 public:
  // The process's one controller; QML must not delete it.
  static VpnService* create(QQmlEngine*, QJSEngine*) {
    VpnService* controller = &VpnService::instance();
    QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
    return controller;
  }
};

// The connection's enumerations (VpnConnection.State, .Reason) for the views: the types of the
// page models' properties that carry a state.
namespace VpnConnectionForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tesmir::VpnConnection)
QML_NAMED_ELEMENT(VpnConnection)
}  // namespace VpnConnectionForeign

}  // namespace tesmir::pages
