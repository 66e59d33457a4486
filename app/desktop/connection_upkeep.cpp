/*
 * Wires platform watches to the connection controller: a resume or a network-change signal makes
 * _bringBack ask the VpnService to reconnect with the matching reason. The watches are owned here
 * and may be absent, and a TunnelHealth built from the same service lives as long as this object.
 */
#include "desktop/connection_upkeep.h"

#include "services/vpn_service.h"

namespace tesmir::desktop {

ConnectionUpkeep::ConnectionUpkeep(VpnService& vpn, std::unique_ptr<ResumeWatch> resume,
                                   std::unique_ptr<NetworkWatch> network, QObject* parent)
    : QObject(parent),
      _vpn(vpn),
      _resume(std::move(resume)),
      _network(std::move(network)),
      _health(vpn) {
  // A null watch is skipped, so a platform with only one watch still gets its reconnects.
  if (_resume) {
    connect(_resume.get(), &ResumeWatch::resumed, this,
            [this] { _bringBack(VpnReconnectReason::resumed); });
  }
  if (_network) {
    connect(_network.get(), &NetworkWatch::changed, this,
            [this] { _bringBack(VpnReconnectReason::networkChanged); });
  }
}

ConnectionUpkeep::~ConnectionUpkeep() = default;

void ConnectionUpkeep::_bringBack(VpnReconnectReason reason) {
  // The controller does nothing unless the user wants the tunnel.
  QCoro::Task<> reconnect = _vpn.reconnect(reason);  // runs on by itself
}

}  // namespace tesmir::desktop
