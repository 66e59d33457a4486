#include "stop_on_close.h"

#include <QGuiApplication>
#include <QTimer>
#include <chrono>

#include <qcoro/qcorotask.h>

#include "backend/debug_log.h"
#include "services/vpn_service.h"

namespace tesmir::app {
namespace {

using namespace std::chrono_literals;

// A stop that never answers must not keep the program alive.
constexpr auto kStopDeadline = 20s;

QCoro::Task<> stopThenQuit() {
  VpnService& vpn = VpnService::instance();
  // The kill switch's hold goes with the program's end too (a killed program leaves it).
  if (vpn.isActive() || vpn.trafficHeld()) {
    logEvent("App", "Window closed while connected: stopping the connection first.");
    QTimer::singleShot(kStopDeadline, qGuiApp, [] {
      logEvent("App", "The connection did not stop in time; quitting anyway.");
      QCoreApplication::quit();
    });
    try {
      QCoro::Task<> stopped = vpn.disconnect();
      co_await std::move(stopped);
    } catch (const std::exception& error) {
      logEvent("App", std::string("Stopping the connection at exit failed: ") + error.what());
    }
  }
  QCoreApplication::quit();
}

}  // namespace

void stopConnectionBeforeQuit() {
  QGuiApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(qGuiApp, &QGuiApplication::lastWindowClosed, qGuiApp, &stopConnectionAndQuit);
}

void stopConnectionAndQuit() {
  QCoro::Task<> quitting = stopThenQuit();
  Q_UNUSED(quitting);  // runs on by itself
}

}  // namespace tesmir::app
