/*
 * Connects the VPN controller and the connection flows to a QML home screen. The constructor
 * listens to five controller signals and to the flows' busy signal. On each of them it rebuilds
 * one HomeStatus snapshot through describeHomeStatus and reads the flows' busy flag; both are
 * stored through assign with their change signals. Each invokable action starts a QCoro task and
 * drops its handle, and the matching underscored coroutine does the work so tests can await it.
 * start() opens the flows' session once, the destructor closes it only after start, and several
 * page actions return early while busyNow is true.
 */
#include "pages/home_model.h"

#include <QFile>
#include <QPointer>

#include "app_services.h"
#include "pages/property_setter.h"
#include "services/connection_flows.h"
#include "ui/message_bars.h"

// Every call is made before its co_await and awaited as a named task: GCC 12 mishandles
// temporaries that live across a co_await. After each wait, `self` tells whether the screen is
// still shown.

namespace tesmir::pages {

// Takes the controller's address and the flows' raw pointer from the shared program services;
// HomeServices owns neither of them.
HomeServices HomeServices::application() {
  app::AppServices& program = app::AppServices::shared();
  return {&program.controller, program.flows.get()};
}

HomeModel::HomeModel(QObject* parent)
    : HomeModel(ui::UiServices::current(), HomeServices::application(), parent) {}

HomeModel::HomeModel(ui::UiServices ui, HomeServices services, QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _services(std::move(services)) {
  VpnService* vpn = _services.controller;
  // Any of these five signals recomputes the whole status snapshot and the busy flag, so the view
  // gets a single statusChanged for all of the status properties.
  for (auto signal : {&VpnService::connectionStateChanged, &VpnService::errorMessageChanged,
                      &VpnService::activeRemarkChanged, &VpnService::configChanged,
                      &VpnService::trafficChanged}) {
    // Because `this` is the context object, Qt drops this connection when the model is destroyed,
    // so the lambda never runs on a dead model.
    QObject::connect(vpn, signal, this, [this] {
      _updateStatus();
      _updateBusyNow();
    });
  }
  QObject::connect(_services.flows, &ConnectionFlows::busyChanged, this,
                   &HomeModel::_updateBusyNow);
  // Fills the properties before any signal arrives; _busyNow starts as true and is replaced here
  // by the flows' current value.
  _updateStatus();
  _updateBusyNow();
}

HomeModel::~HomeModel() {
  // Closes the session only if start() opened it, so a model that is built but never started
  // leaves the flows' session alone.
  if (_started && _services.flows) _services.flows->closeSession();
}

QUrl HomeModel::quickActionsSheet() {
  return QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/pages/QuickActionsSheet.qml"));
}

QUrl HomeModel::appIcon() {
  static const QString kIcon = QStringLiteral(":/qt/qml/Tesmir/App/assets/icon.png");
  // Checks the resource path and turns ":/..." into "qrc:/..." by prefixing "qrc". When the icon
  // is not bundled it returns an empty QUrl, and hasAppIcon then reports false.
  return QFile::exists(kIcon) ? QUrl(QStringLiteral("qrc") + kIcon) : QUrl();
}

QUrl HomeModel::buttonAnimation() const {
  // The status gives a path relative to the module's resource root, and this line prefixes that
  // root.
  return QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/") + _status.buttonAnimation);
}

// --- Derived state ---

void HomeModel::_updateStatus() {
  const VpnService& vpn = *_services.controller;
  // Builds the plain input for describeHomeStatus; a missing remark or error message becomes an
  // empty string.
  HomeStatusInput input;
  input.state = vpn.connectionState();
  input.reconnectReason = vpn.reconnectReason();
  input.hasConfig = vpn.hasConfig();
  input.activeRemark = vpn.activeRemark().value_or(QString());
  input.errorMessage = vpn.errorMessage().value_or(QString());
  input.uploadBytes = vpn.uploadBytes();
  input.downloadBytes = vpn.downloadBytes();
  HomeStatus status = describeHomeStatus(input);
  assign(this, _status, std::move(status), &HomeModel::statusChanged);
}

void HomeModel::_updateBusyNow() {
  assign(this, _busyNow, _services.flows->busy(), &HomeModel::busyNowChanged);
}

// --- Start: the user's session in the flows ---

void HomeModel::start() {
  // A second call, for example componentComplete after a manual start, does nothing; _started also
  // tells the destructor to close the session.
  if (_started) return;
  _started = true;
  QCoro::Task<> opened = _services.flows->openSession();
  Q_UNUSED(opened);  // runs on by itself
}

// --- The big button ---

void HomeModel::toggleVpn() {
  QCoro::Task<> task = _toggleVpn();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_toggleVpn() { return _services.flows->toggle(); }

void HomeModel::releaseTraffic() {
  QCoro::Task<> task = _releaseTraffic();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_releaseTraffic() {
  try {
    // Any exception from the disconnect is swallowed here, so the dropped task never ends with an
    // error.
    QCoro::Task<> stopped = _services.controller->disconnect();
    co_await std::move(stopped);
  } catch (...) {
    // The controller shows why on the home screen (blocked, with its text).
  }
}

// --- Pages ---

void HomeModel::openConfigCard() {
  // Does nothing while busy; otherwise the choice depends on whether the controller currently
  // holds a configuration.
  if (_busyNow) return;
  if (_services.controller->hasConfig()) {
    openConfigsPage();
  } else {
    openImportPage();
  }
}

void HomeModel::openConfigsPage() {
  QCoro::Task<> task = _openConfigsPage();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_openConfigsPage() { return _services.flows->openConfigsPage(); }

void HomeModel::openImportPage() {
  QCoro::Task<> task = _openImportPage();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_openImportPage() {
  // The busy check sits inside the coroutine, so callers that await it directly get the same guard
  // as the invokable wrapper.
  if (_busyNow) co_return;
  // Becomes null if the model is deleted while the page is open; it is checked after the await.
  QPointer<HomeModel> self(this);
  // Local shared_ptr copies keep the navigator and snack bars alive even if the model and its _ui
  // are destroyed during the wait.
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  std::shared_ptr<ui::SnackBars> snackBars = _ui.snackBars;
  QCoro::Task<QVariant> pushed = navigator->push(QString::fromLatin1(ui::routes::kImport));
  const QVariant result = co_await std::move(pushed);
  if (!self) co_return;
  // Only a QVariant that holds a bool with the value true shows the success bar; a null or
  // otherwise typed result does nothing.
  if (result.typeId() == QMetaType::Bool && result.toBool()) {
    snackBars->show(ui::successBar(QStringLiteral(
        "کانفیگ با موفقیت Import شد و آماده‌ی اتصال است.")));
  }
}

void HomeModel::openSubscriptionPlansPage() {
  QCoro::Task<> task = _openSubscriptionPlansPage();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_openSubscriptionPlansPage() {
  if (_busyNow) co_return;
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  QCoro::Task<QVariant> pushed = navigator->push(QString::fromLatin1(ui::routes::kPlans));
  co_await std::move(pushed);
}

void HomeModel::openProfile() {
  // Pushes the profile route without awaiting the result and without a busy check, unlike the
  // other page actions.
  QCoro::Task<QVariant> pushed = _ui.navigator->push(QString::fromLatin1(ui::routes::kProfile));
  Q_UNUSED(pushed);
}

// --- Removing this device from the server ---

void HomeModel::confirmRevoke() {
  QCoro::Task<> task = _confirmRevoke();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_confirmRevoke() { return _services.flows->confirmRevoke(); }

// --- Quick actions ---

void HomeModel::showQuickActions() {
  QCoro::Task<> task = _showQuickActions();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_showQuickActions() {
  if (_busyNow) co_return;
  QPointer<HomeModel> self(this);
  std::shared_ptr<ui::BottomSheets> sheets = _ui.bottomSheets;
  QVariantMap properties;
  // The sheet learns whether a configuration exists, so it can choose which entries to offer.
  properties.insert(QStringLiteral("hasConfig"), _services.controller->hasConfig());
  ui::SheetOptions options;
  options.backdropOpacity = 0.6;
  QCoro::Task<QVariant> shown = sheets->show(quickActionsSheet(), properties, options);
  const QVariant chosen = co_await std::move(shown);
  if (!self) co_return;
  // A dismissed sheet or a non-string result converts to a string that matches no branch, so
  // nothing happens; "configs" and "newConfig" both open the configurations page.
  const QString action = chosen.toString();
  if (action == QLatin1String("profile")) {
    openProfile();
  } else if (action == QLatin1String("plans")) {
    openSubscriptionPlansPage();
  } else if (action == QLatin1String("configs") || action == QLatin1String("newConfig")) {
    openConfigsPage();
  } else if (action == QLatin1String("import")) {
    openImportPage();
  } else if (action == QLatin1String("revoke")) {
    confirmRevoke();
  }
}

}  // namespace tesmir::pages
