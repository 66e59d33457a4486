#pragma once

// Tells when the machine's way out changes: the default route or its gateway (outside the
// tunnel's own devices), or a link going down or up. A tunnel that was up is then brought back,
// so that the route to its server follows the new gateway and the core makes new connections.
// Linux: a netlink socket on the route and link groups; Windows: NotifyRouteChange2 and
// NotifyIpInterfaceChange. A burst of changes is told once.

#include <QObject>
#include <memory>

namespace tesmir::desktop {

class NetworkWatch : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void changed();
};

// This platform's watch, or null where network changes are not watched.
std::unique_ptr<NetworkWatch> makeSystemNetworkWatch();

}  // namespace tesmir::desktop
