// The host program: one window, the Qt Quick engine, the channels, the native plug-ins
// and the application module.
#include <QtQml/qqmlextensionplugin.h>
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>
#include <QtPlugin>
#include <cstdio>

#include "app_host.h"
#include "channels/binary_messenger.h"
#include "channels/plugin_registrar.h"
#include "desktop/diagnostic_log.h"
#include "host_view.h"
#include "plugin_registration.h"
#include "qt_task_runner.h"
#include "tesmir/version.h"
#include "ui_automation.h"

Q_IMPORT_QML_PLUGIN(Tesmir_AppPlugin)

int main(int argc, char* argv[]) {
  QGuiApplication application(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("tesmir_vpn"));
  QGuiApplication::setApplicationVersion(QString::fromLatin1(tesmir::kVersion));
  tesmir::desktop::installDiagnosticLog();

  QStringList arguments = QGuiApplication::arguments().mid(1);
  // --smoke-test: quit once the first frame is drawn (used by the tests).
  const bool smokeTest = arguments.removeAll(QStringLiteral("--smoke-test")) > 0;

  tesmir::runner::QtTaskRunner uiRunner;
  channels::MessengerHub messenger(uiRunner);

  QQuickView view;
  view.setTitle(QStringLiteral("tesmir_vpn"));
  // Logical pixels: Qt scales by the monitor's DPI.
  view.setPosition(10, 10);
  view.resize(1280, 720);

  tesmir::runner::HostView hostView(view);
  channels::PluginRegistrar registrar(messenger.pluginSide(), uiRunner, &hostView);
  tesmir::runner::InstallWindowMessageFilter(application, registrar);
  tesmir::runner::RegisterPlugins(registrar);

  tesmir::app::main({&view, &messenger.hostSide(), arguments});
  if (view.status() == QQuickView::Error) {
    for (const auto& error : view.errors())
      std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
    return 1;
  }

  if (smokeTest) {
    QObject::connect(&view, &QQuickWindow::frameSwapped, &application, [&] {
      std::printf("tesmir_vpn %s: first frame %dx%d\n", tesmir::kVersion, view.width(),
                  view.height());
      std::fflush(stdout);
      QTimer::singleShot(0, &application, &QGuiApplication::quit);
    });
  }
  // Tests drive the screens through standard input when asked to (off otherwise).
  tesmir::runner::UiAutomation::installIfRequested(view);
  view.show();
  const int code = QGuiApplication::exec();
  // Plug-ins go before the messenger and the window they talk to.
  registrar.DestroyPlugins();
  return code;
}
