#pragma once

// Watches a connected tunnel's incoming bytes: when nothing came in for the idle limit, it asks
// the controller to check the tunnel (a real request through it), which reconnects when nothing
// answers. A busy tunnel is never probed; an idle one once per idle limit.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace tesmir {

class VpnService;

class TunnelHealth : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kIdleLimit{10000};

  explicit TunnelHealth(VpnService& vpn, std::chrono::milliseconds idleLimit = kIdleLimit,
                        QObject* parent = nullptr);

 private:
  void _onStateChanged();
  void _onTrafficChanged();
  void _onTick();

  VpnService& _vpn;
  const std::chrono::milliseconds _idleLimit;
  QTimer _tick;
  QElapsedTimer _sinceIncoming;
  qint64 _lastDownload = 0;
};

}  // namespace tesmir
