#pragma once

// The home screen: the connection state of the controller, one big button that connects and
// disconnects, the active configuration, and the way to every other page of the VPN session.
// The connection's flows behind its buttons (restore at opening, the big button, removing this
// device) are the program's ConnectionFlows; the screen shows their state and its menu.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

#include <qcoro/qcorotask.h>

#include "pages/home_status.h"
#include "services/vpn_service.h"
#include "ui/ui_services.h"

namespace tesmir {
class ConnectionFlows;
}  // namespace tesmir

namespace tesmir::pages {

// The application's services the home screen works with.
struct HomeServices {
  VpnService* controller = nullptr;
  ConnectionFlows* flows = nullptr;

  // The running program's (app_services.h).
  static HomeServices application();
};

class HomeModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(bool busyNow READ busyNow NOTIFY busyNowChanged)
  // Every value below follows the controller (one notification for all of them). The view
  // takes the colours and symbols of `state` from the Theme.
  Q_PROPERTY(tesmir::VpnConnection::State state READ state NOTIFY statusChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY statusChanged)
  Q_PROPERTY(bool working READ working NOTIFY statusChanged)
  Q_PROPERTY(bool hasConfig READ hasConfig NOTIFY statusChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
  Q_PROPERTY(QString pillText READ pillText NOTIFY statusChanged)
  Q_PROPERTY(QString configTitle READ configTitle NOTIFY statusChanged)
  Q_PROPERTY(QString configSubtitle READ configSubtitle NOTIFY statusChanged)
  Q_PROPERTY(QString hint READ hint NOTIFY statusChanged)
  Q_PROPERTY(QString badgeText READ badgeText NOTIFY statusChanged)
  Q_PROPERTY(QString emblemLabel READ emblemLabel NOTIFY statusChanged)
  Q_PROPERTY(QString emblemHint READ emblemHint NOTIFY statusChanged)
  Q_PROPERTY(QUrl buttonAnimation READ buttonAnimation NOTIFY statusChanged)
  Q_PROPERTY(bool buttonLoops READ buttonLoops NOTIFY statusChanged)
  Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY statusChanged)
  Q_PROPERTY(QString trafficText READ trafficText NOTIFY statusChanged)
  Q_PROPERTY(bool blocked READ blocked NOTIFY statusChanged)
  // The application icon for the status emblem; empty when the program has none bundled.
  Q_PROPERTY(QUrl appIcon READ appIcon CONSTANT)
  Q_PROPERTY(bool hasAppIcon READ hasAppIcon CONSTANT)

 public:
  // The screen as the program shows it.
  explicit HomeModel(QObject* parent = nullptr);
  HomeModel(ui::UiServices ui, HomeServices services, QObject* parent = nullptr);
  ~HomeModel() override;

  // QML calls these around creation; start() runs once the view is complete.
  void classBegin() override {}
  void componentComplete() override { start(); }
  // Opens the user's session in the flows: the device id, then the user's configuration. Runs
  // once; the session closes with the screen.
  void start();

  bool busyNow() const { return _busyNow; }
  VpnConnectionState state() const { return _status.state; }
  bool connected() const { return _status.connected; }
  bool working() const { return _status.working; }
  bool hasConfig() const { return _status.hasConfig; }
  QString statusText() const { return _status.statusText; }
  QString pillText() const { return _status.pillText; }
  QString configTitle() const { return _status.configTitle; }
  QString configSubtitle() const { return _status.configSubtitle; }
  QString hint() const { return _status.hint; }
  QString badgeText() const { return _status.badgeText; }
  QString emblemLabel() const { return _status.emblemLabel; }
  QString emblemHint() const { return _status.emblemHint; }
  QUrl buttonAnimation() const;
  bool buttonLoops() const { return _status.buttonLoops; }
  QString buttonLabel() const { return _status.buttonLabel; }
  QString trafficText() const { return _status.trafficText; }
  bool blocked() const { return _status.blocked; }
  static QUrl appIcon();
  static bool hasAppIcon() { return !appIcon().isEmpty(); }

  // The big button and the status emblem.
  Q_INVOKABLE void toggleVpn();
  // The configuration card: the configurations page with a configuration, else the import page.
  Q_INVOKABLE void openConfigCard();
  Q_INVOKABLE void showQuickActions();
  Q_INVOKABLE void openConfigsPage();
  Q_INVOKABLE void openImportPage();
  Q_INVOKABLE void openSubscriptionPlansPage();
  Q_INVOKABLE void openProfile();
  Q_INVOKABLE void confirmRevoke();
  // While blocked: lets traffic go without the VPN (the kill switch's hold ends).
  Q_INVOKABLE void releaseTraffic();

  // The tasks behind the actions above, for tests that wait for their end.
  QCoro::Task<> _toggleVpn();
  QCoro::Task<> _openConfigsPage();
  QCoro::Task<> _openImportPage();
  QCoro::Task<> _openSubscriptionPlansPage();
  QCoro::Task<> _confirmRevoke();
  QCoro::Task<> _releaseTraffic();
  QCoro::Task<> _showQuickActions();

  // The route of the quick-actions sheet and the results its entries close it with.
  static QUrl quickActionsSheet();

 signals:
  void busyNowChanged();
  void statusChanged();

 private:
  void _updateBusyNow();
  void _updateStatus();

  ui::UiServices _ui;
  HomeServices _services;
  bool _started = false;
  bool _busyNow = true;
  HomeStatus _status;
};

}  // namespace tesmir::pages
