// The host program: one window, the Qt Quick engine, the channels, the native plug-ins
// and the application module.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QQuickView>
#include <QTimer>
#include <QtPlugin>
#include <cstdio>
#include <memory>

#include "app_host.h"
#include "backend/debug_log.h"
#include "channels/binary_messenger.h"
#include "channels/plugin_registrar.h"
#include "desktop/diagnostic_log.h"
#include "host_view.h"
#include "host_window.h"
#include "plugin_registration.h"
#include "qt_task_runner.h"
#include "shell/shell.h"
#include "single_instance.h"
#include "tesmir/version.h"
#include "ui_automation.h"

Q_IMPORT_QML_PLUGIN(Tesmir_AppPlugin)

namespace {

void bringToFront(QQuickView& view) {
  if (view.windowState() & Qt::WindowMinimized) view.showNormal();
  view.show();
  view.raise();
  view.requestActivate();
  tesmir::logEvent("Host", "another start: window brought to the front");
}

// --report-startup: one line when the login screen's first frame is drawn (scripts/bench).
void reportLoginScreenFrame(QQuickView& view) {
  auto reported = std::make_shared<bool>(false);
  QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [reported] {
    if (*reported || tesmir::app::Shell::instance().gateScreen() != QLatin1String("login_screen"))
      return;
    *reported = true;
    std::printf("tesmir_vpn: first frame of the login screen\n");
    std::fflush(stdout);
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  // Started from a console (or under a debugger), the program's output goes there.
  tesmir::runner::AttachConsoleOutput();
  QApplication application(argc, argv);  // the tray icon's menu is a widget
  QGuiApplication::setApplicationName(QStringLiteral("tesmir_vpn"));
  QGuiApplication::setApplicationVersion(QString::fromLatin1(tesmir::kVersion));
  tesmir::desktop::installDiagnosticLog();

  QStringList arguments = QGuiApplication::arguments().mid(1);
  // --smoke-test: quit once the first frame is drawn (used by the tests).
  const bool smokeTest = arguments.removeAll(QStringLiteral("--smoke-test")) > 0;
  const bool reportStartup = arguments.removeAll(QStringLiteral("--report-startup")) > 0;

  // One program per user: a second start brings the first one's window to the front.
  tesmir::runner::SingleInstance instance(tesmir::runner::SingleInstance::defaultKey());
  if (!instance.claim()) {
    tesmir::runner::AllowOtherProcessToComeToFront();
    if (instance.activateRunning()) {
      tesmir::logEvent("Host",
                       "tesmir_vpn is already running: its window was brought to the front");
      return 0;
    }
    tesmir::logEvent("Host", "tesmir_vpn is already running but does not answer");
    return 1;
  }

  tesmir::runner::QtTaskRunner uiRunner;
  channels::MessengerHub messenger(uiRunner);

  QQuickView view;
  view.setTitle(QStringLiteral("tesmir_vpn"));
  // Logical pixels: Qt scales by the monitor's DPI.
  view.setPosition(10, 10);
  view.resize(1280, 720);
  QObject::connect(&instance, &tesmir::runner::SingleInstance::activationRequested, &view,
                   [&view] { bringToFront(view); });

  tesmir::runner::HostView hostView(view);
  channels::PluginRegistrar registrar(messenger.pluginSide(), uiRunner, &hostView);
  tesmir::runner::InstallWindowMessageFilter(application, registrar, view);
  tesmir::runner::RegisterPlugins(registrar);

  tesmir::app::main({&view, &messenger.hostSide(), arguments});
  if (view.status() == QQuickView::Error) {
    for (const auto& error : view.errors())
      std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
    return 1;
  }

  // The window appears with its first frame, not as an empty rectangle before it.
  view.setOpacity(0);
  QObject::connect(
      &view, &QQuickWindow::frameSwapped, &view, [&view] { view.setOpacity(1); },
      Qt::SingleShotConnection);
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
  if (reportStartup) reportLoginScreenFrame(view);
  view.show();
  tesmir::runner::ApplyTitleBarTheme(view);
  // Closing the window quits; on the way out the controller lets go of the core and the
  // plug-in stops the connection (routes, proxy and child processes).
  const int code = QGuiApplication::exec();
  // Plug-ins go before the messenger and the window they talk to.
  registrar.DestroyPlugins();
  return code;
}
