#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>

#include "app_host.h"
#include "backend/appwrite_config.h"
#include "corvane/method_channel_vless_platform.h"
#include "services/vpn_provision_repository.h"
#include "services/vpn_service.h"
#include "stop_on_close.h"

namespace tesmir::app {
namespace {

// Vazirmatn for Persian text and Material Icons by ligature name, bundled by the build.
void loadFonts() {
  const char* fonts[] = {":/tesmir/fonts/Vazirmatn-Regular.ttf", ":/tesmir/fonts/Vazirmatn-Bold.ttf",
                         ":/tesmir/fonts/MaterialIcons-Regular.ttf"};
  for (const char* font : fonts) {
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(font)) < 0) {
      qWarning("[App] font not bundled: %s", font);
    }
  }
  QGuiApplication::setFont(QFont(QStringLiteral("Vazirmatn")));
}

// The core bridge reaches the native plug-in over the host's channels. The connection
// controller is created here, once, and gets its provisioning client from the backend client.
void wireConnectionController(channels::BinaryMessenger& messenger) {
  corvane::VlessPlatform::setInstance(
      std::make_shared<corvane::MethodChannelVlessPlatform>(messenger));
  AppwriteConfig& backend = AppwriteConfig::shared();
  VpnService& controller = VpnService::instance();
  controller.setApplicationId(backend.client().settings().applicationId.toStdString());
  controller.setProvisionRepository(
      std::make_shared<VpnProvisionRepository>(backend.account(), backend.functions()));
  // The bridge lets go of the channels while the host still has them.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
    VpnService::instance().shutdown();
    corvane::VlessPlatform::setInstance(nullptr);
  });
}

}  // namespace

void main(const AppHost& host) {
  wireConnectionController(*host.messenger);
  stopConnectionBeforeQuit();
  loadFonts();
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  host.view->setResizeMode(QQuickView::SizeRootObjectToView);
  host.view->setColor(QColor(QStringLiteral("#0E1117")));
  host.view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/qml/Main.qml")));
}

}  // namespace tesmir::app
