#include "desktop/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app_services.h"
#include "backend/debug_log.h"
#include "desktop/autostart.h"
#include "desktop/connection_notifications.h"
#include "desktop/diagnostic_log.h"
#include "desktop/tray_menu_model.h"
#include "pages/home_status.h"
#include "services/connection_flows.h"
#include "services/vpn_service.h"
#include "stop_on_close.h"
#include "ui/navigator.h"
#include "ui/palette.h"
#include "ui/ui_services.h"

namespace tesmir::desktop {
namespace {

QColor colourOf(TrayIconKind kind) {
  switch (kind) {
    case TrayIconKind::connected:
      return QColor::fromRgba(ui::palette::kGreen);
    case TrayIconKind::connecting:
      return QColor::fromRgba(ui::palette::kAmber);
    case TrayIconKind::error:
      return QColor::fromRgba(ui::palette::kRed);
    case TrayIconKind::disconnected:
      break;
  }
  return QColor::fromRgba(ui::palette::kGrey);
}

// The program's icon with a dot of the state's colour in its corner.
QIcon iconFor(TrayIconKind kind) {
  QPixmap pixmap = QPixmap(QStringLiteral(":/qt/qml/Tesmir/App/assets/icon.png"))
                       .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  if (pixmap.isNull()) {
    pixmap = QPixmap(64, 64);
    pixmap.fill(Qt::transparent);
  }
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 3));
  painter.setBrush(colourOf(kind));
  painter.drawEllipse(QRectF(36, 36, 26, 26));
  return QIcon(pixmap);
}

class TrayNotifier : public Notifier {
 public:
  explicit TrayNotifier(QSystemTrayIcon& tray) : _tray(tray) {}
  void notify(const QString& title, const QString& message) override {
    _tray.showMessage(title, message, _tray.icon(), 5000);
  }

 private:
  QSystemTrayIcon& _tray;
};

class TrayIcon : public QObject {
 public:
  TrayIcon(QQuickView& view, VpnService& vpn, ConnectionFlows& flows)
      : QObject(&view),
        _view(&view),
        _vpn(vpn),
        _flows(flows),
        _tray(this),
        _autostart(makeSystemAutostart(QCoreApplication::applicationFilePath())),
        _notifications(std::make_shared<TrayNotifier>(_tray)) {
    _toggle = _menu.addAction(QString(), this, [this] {
      QCoro::Task<> toggled = _flows.toggle();
      Q_UNUSED(toggled);  // runs on by itself
    });
    _menu.addAction(trayTexts::kShowWindow, this, &TrayIcon::_showWindow);
    _menu.addAction(trayTexts::kSettings, this, [this] {
      _showWindow();
      QCoro::Task<QVariant> shown =
          ui::UiServices::current().navigator->push(QString::fromLatin1(ui::routes::kSettings));
    });
    _menu.addAction(trayTexts::kOpenLogsFolder, this,
                    [] { QDesktopServices::openUrl(QUrl::fromLocalFile(diagnosticLogFolder())); });
    _startWithSystem = _menu.addAction(trayTexts::kStartWithSystem);
    _startWithSystem->setCheckable(true);
    connect(_startWithSystem, &QAction::toggled, this, [this](bool on) {
      if (!_autostart->setEnabled(on)) {
        logEvent("Tray", "Could not change start with the system");
      }
      const QSignalBlocker blocker(_startWithSystem);
      _startWithSystem->setChecked(_autostart->isEnabled());
    });
    _menu.addSeparator();
    _menu.addAction(trayTexts::kQuit, this, &app::stopConnectionAndQuit);
    _menu.setLayoutDirection(Qt::RightToLeft);
    connect(&_menu, &QMenu::aboutToShow, this, [this] {
      const QSignalBlocker blocker(_startWithSystem);
      _startWithSystem->setChecked(_autostart->isEnabled());
      _update();
    });
    _tray.setContextMenu(&_menu);
    connect(&_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) _showWindow();
    });
    for (auto signal : {&VpnService::connectionStateChanged, &VpnService::errorMessageChanged,
                        &VpnService::activeRemarkChanged, &VpnService::configChanged}) {
      connect(&vpn, signal, this, &TrayIcon::_update);
    }
    connect(&flows, &ConnectionFlows::busyChanged, this, &TrayIcon::_update);
    connect(&flows, &ConnectionFlows::sessionChanged, this, &TrayIcon::_update);
    connect(&vpn, &VpnService::connectionStateChanged, this, [this] {
      _notifications.observe(_vpn.connectionState(), _vpn.errorMessage().value_or(QString()));
    });
    connect(&view, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
      if (state == Qt::WindowMinimized) QTimer::singleShot(0, _view, &QWindow::hide);
    });
    _update();
    _tray.show();
  }

 private:
  void _update() {
    const pages::HomeStatus status = pages::describeHomeStatus(
        {_vpn.connectionState(), _vpn.hasConfig(), _vpn.activeRemark().value_or(QString()),
         _vpn.errorMessage().value_or(QString()), 0, 0});
    const TrayMenu menu = describeTrayMenu(
        {_vpn.connectionState(), status.statusText, _flows.sessionOpen(), _flows.busy()});
    if (!_shown || menu.icon != _shown->icon) _tray.setIcon(iconFor(menu.icon));
    _tray.setToolTip(menu.tooltip);
    _toggle->setText(menu.toggleText);
    _toggle->setEnabled(menu.toggleEnabled);
    _shown = menu;
  }

  void _showWindow() {
    _view->show();
    _view->setWindowState(Qt::WindowNoState);
    _view->raise();
    _view->requestActivate();
  }

  QPointer<QQuickView> _view;
  VpnService& _vpn;
  ConnectionFlows& _flows;
  QSystemTrayIcon _tray;
  QMenu _menu;
  QAction* _toggle = nullptr;
  QAction* _startWithSystem = nullptr;
  std::optional<TrayMenu> _shown;
  std::unique_ptr<Autostart> _autostart;
  ConnectionNotifications _notifications;
};

}  // namespace

void installTrayIcon(QQuickView& view) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
      !QSystemTrayIcon::isSystemTrayAvailable()) {
    logEvent("Tray", "No system tray on this desktop: the window works without one.");
    return;
  }
  app::AppServices& program = app::AppServices::shared();
  new TrayIcon(view, program.controller, *program.flows);
}

}  // namespace tesmir::desktop
