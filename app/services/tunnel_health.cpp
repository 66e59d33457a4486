#include "services/tunnel_health.h"

#include "services/vpn_service.h"

namespace tesmir {
namespace {

// Often enough that a probe starts at most this long after the idle limit.
constexpr std::chrono::milliseconds kTick{500};

}  // namespace

TunnelHealth::TunnelHealth(VpnService& vpn, std::chrono::milliseconds idleLimit, QObject* parent)
    : QObject(parent), _vpn(vpn), _idleLimit(idleLimit) {
  _tick.setInterval(kTick);
  connect(&_tick, &QTimer::timeout, this, &TunnelHealth::_onTick);
  connect(&_vpn, &VpnService::connectionStateChanged, this, &TunnelHealth::_onStateChanged);
  connect(&_vpn, &VpnService::trafficChanged, this, &TunnelHealth::_onTrafficChanged);
  _onStateChanged();
}

void TunnelHealth::_onStateChanged() {
  if (!_vpn.isConnected()) {
    _tick.stop();
    return;
  }
  if (_tick.isActive()) return;
  // A tunnel that has just come up counts as having carried something.
  _lastDownload = _vpn.downloadBytes();
  _sinceIncoming.start();
  _tick.start();
}

void TunnelHealth::_onTrafficChanged() {
  // The counters start again with every start, so any change of the incoming one is news.
  if (_vpn.downloadBytes() == _lastDownload) return;
  _lastDownload = _vpn.downloadBytes();
  _sinceIncoming.start();
}

void TunnelHealth::_onTick() {
  if (!_vpn.isConnected() || _sinceIncoming.elapsed() < _idleLimit.count()) return;
  // The probe's own answer moves the counter; until then, the next idle period starts now.
  _sinceIncoming.start();
  QCoro::Task<> check = _vpn.checkTunnel();  // runs on by itself
}

}  // namespace tesmir
