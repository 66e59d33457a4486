#pragma once

// Keeps a tunnel the user wants up through what the system does to it: after a resume from
// sleep or a change of the network (a new default route or gateway, a link down or up) the
// connection controller brings it back, and a tunnel that carried nothing for a while is
// checked.

#include <QObject>
#include <memory>

#include "desktop/network_watch.h"
#include "desktop/resume_watch.h"
#include "services/tunnel_health.h"
#include "services/vpn_connection_state.h"

namespace tesmir {
class VpnService;
}

namespace tesmir::desktop {

class ConnectionUpkeep : public QObject {
  Q_OBJECT

 public:
  // Either watch may be null (not watched on this platform).
  ConnectionUpkeep(VpnService& vpn, std::unique_ptr<ResumeWatch> resume,
                   std::unique_ptr<NetworkWatch> network, QObject* parent = nullptr);
  ~ConnectionUpkeep() override;

 private:
  void _bringBack(VpnReconnectReason reason);

  VpnService& _vpn;
  std::unique_ptr<ResumeWatch> _resume;
  std::unique_ptr<NetworkWatch> _network;
  TunnelHealth _health;
};

}  // namespace tesmir::desktop
