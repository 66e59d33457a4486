// The IP helper's route and interface notifications (route_interface_notifications.h), which
// come on threads of the system's, brought to the UI thread. A burst of changes (an interface
// going down takes its routes with it) is told once, this long after its last one, as on Linux.

// Winsock (in the first) before anything that includes windows.h.
#include "route_interface_notifications.h"

#include <QTimer>

#include "backend/debug_log.h"
#include "desktop/network_watch.h"

namespace tesmir::desktop {
namespace {

constexpr std::chrono::milliseconds kSettle{400};

class RouteChangeNetworkWatch : public NetworkWatch {
  Q_OBJECT

 public:
  RouteChangeNetworkWatch() {
    _settle.setSingleShot(true);
    _settle.setInterval(kSettle);
    connect(&_settle, &QTimer::timeout, this, [this] {
      logEvent("NetworkWatch", "The network changed.");
      emit changed();
    });
    std::string error;
    const bool watching = _notifications.start(
        [this] { QMetaObject::invokeMethod(&_settle, [this] { _settle.start(); }); }, &error);
    if (!watching) logEvent("NetworkWatch", "Not watching the network: " + error);
  }
  // No notification runs or follows once they are cancelled, before the timer goes.
  ~RouteChangeNetworkWatch() override { _notifications.stop(); }

 private:
  QTimer _settle;
  RouteInterfaceNotifications _notifications;
};

}  // namespace

std::unique_ptr<NetworkWatch> makeSystemNetworkWatch() {
  return std::make_unique<RouteChangeNetworkWatch>();
}

}  // namespace tesmir::desktop

#include "route_change_network_watch.moc"
