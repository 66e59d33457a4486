#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>

#include "app_host.h"
#include "app_services.h"
#include "app_setup.h"
#include "corvane/method_channel_vless_platform.h"
#include "desktop/connection_history.h"
#include "desktop/connection_upkeep.h"
#include "desktop/tray_icon.h"
#include "pages/settings_model.h"
#include "services/preferences_store.h"
#include "services/vpn_service.h"
#include "shell/shell.h"
#include "stop_on_close.h"
#include "ui/palette.h"

namespace tesmir::app {
namespace {

// The core bridge reaches the native plug-in over the host's channels; the controller and the
// rest of the program's services are wired once, in AppServices.
void wireConnectionController(channels::BinaryMessenger& messenger) {
  corvane::VlessPlatform::setInstance(
      std::make_shared<corvane::MethodChannelVlessPlatform>(messenger));
  VpnService& controller = AppServices::shared().controller;
  pages::applyStoredConnectionSettings(controller, sharedPreferences());
  desktop::recordConnectionHistory(controller);
  // The bridge is set up at once, so a kill switch a run that died left in place is seen on the
  // first screen (which then offers to connect or to let traffic go).
  QCoro::Task<> initialized = controller.initialize();  // runs on by itself
  // The bridge lets go of the channels while the host still has them.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
    AppServices::shared().controller.shutdown();
    corvane::VlessPlatform::setInstance(nullptr);
  });
}

}  // namespace

void main(const AppHost& host) {
  wireConnectionController(*host.messenger);
  stopConnectionBeforeQuit();
  setUpApplicationLook();
  // The page models' navigator, snack bars, dialogs and sheets are the root view's.
  ui::UiServices::setCurrent(Shell::instance().services());
  setUpEngine(*host.view->engine());
  host.view->setResizeMode(QQuickView::SizeRootObjectToView);
  host.view->setColor(QColor::fromRgba(ui::palette::kBackground));
  host.view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/qml/Main.qml")));
  desktop::installTrayIcon(*host.view);
  // Lives as long as the program.
  new desktop::ConnectionUpkeep(AppServices::shared().controller, desktop::makeSystemResumeWatch(),
                                desktop::makeSystemNetworkWatch(), QCoreApplication::instance());
}

}  // namespace tesmir::app
