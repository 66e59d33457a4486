#include "pages/home_model.h"

#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QUuid>

#include "backend/appwrite_config.h"
#include "pages/property_setter.h"
#include "services/device_identity_service.h"
#include "services/device_storage_service.h"
#include "services/preferences_store.h"
#include "services/vpn_provision_repository.h"

// Every call is made before its co_await and awaited as a named task: GCC 12 mishandles
// temporaries that live across a co_await. After each wait, `self` tells whether the screen is
// still shown; services the rest of a step needs are held in locals.

namespace tesmir::pages {
namespace {

const QString kDeviceIdNotReady = QStringLiteral("شناسه دستگاه هنوز آماده نشده است...");
const QString kDeviceIdNotReadyRetry =
    QStringLiteral("شناسه دستگاه هنوز آماده نشده است. چند لحظه دیگر دوباره تلاش کن.");
const QString kNoSession = QStringLiteral("نشست کاربری معتبر نیست. لطفاً دوباره وارد حساب شوید.");

void logLine(const QString& line) { qInfo().noquote() << VpnService::_sanitize(line); }

}  // namespace

HomeServices HomeServices::application() {
  AppwriteConfig& backend = AppwriteConfig::shared();
  HomeServices services;
  services.controller = &VpnService::instance();
  services.account = &backend.account();
  services.databases = &backend.databases();
  services.provisionRepository =
      std::make_shared<VpnProvisionRepository>(backend.account(), backend.functions());
  services.deviceStorage = std::make_shared<DeviceStorageService>(sharedPreferences());
  services.makeDeviceIdentity = [] {
    return std::make_unique<DeviceIdentityService>(sharedPreferences());
  };
  return services;
}

HomeModel::HomeModel(QObject* parent)
    : HomeModel(ui::UiServices::current(), HomeServices::application(), parent) {}

HomeModel::HomeModel(ui::UiServices ui, HomeServices services, QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _services(std::move(services)) {
  VpnService* vpn = _services.controller;
  for (auto signal : {&VpnService::connectionStateChanged, &VpnService::errorMessageChanged,
                      &VpnService::activeRemarkChanged, &VpnService::configChanged,
                      &VpnService::trafficChanged}) {
    QObject::connect(vpn, signal, this, [this] {
      _updateStatus();
      _updateBusyNow();
    });
  }
  _updateStatus();
  _updateBusyNow();
}

HomeModel::~HomeModel() = default;

QUrl HomeModel::quickActionsSheet() {
  return QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/pages/QuickActionsSheet.qml"));
}

QUrl HomeModel::appIcon() {
  static const QString kIcon = QStringLiteral(":/qt/qml/Tesmir/App/assets/icon.png");
  return QFile::exists(kIcon) ? QUrl(QStringLiteral("qrc") + kIcon) : QUrl();
}

QUrl HomeModel::buttonAnimation() const {
  return QUrl(QStringLiteral("qrc:/qt/qml/Tesmir/App/") + _status.buttonAnimation);
}

// --- Derived state ---

void HomeModel::_updateStatus() {
  const VpnService& vpn = *_services.controller;
  HomeStatusInput input;
  input.state = vpn.connectionState();
  input.hasConfig = vpn.hasConfig();
  input.activeRemark = vpn.activeRemark().value_or(QString());
  input.errorMessage = vpn.errorMessage().value_or(QString());
  input.uploadBytes = vpn.uploadBytes();
  input.downloadBytes = vpn.downloadBytes();
  HomeStatus status = describeHomeStatus(input);
  assign(this, _status, std::move(status), &HomeModel::statusChanged);
}

void HomeModel::_updateBusyNow() {
  const bool busy = _services.controller->isBusy() || _actionInProgress || _loadingDeviceId;
  assign(this, _busyNow, busy, &HomeModel::busyNowChanged);
}

void HomeModel::_setActionInProgress(bool value) {
  _actionInProgress = value;
  _updateBusyNow();
}

void HomeModel::_setLoadingDeviceId(bool value) {
  _loadingDeviceId = value;
  _updateBusyNow();
}

bool HomeModel::_deviceIdMissing() const { return !_deviceId || _deviceId->trimmed().isEmpty(); }

void HomeModel::_showError(const QString& message) {
  ui::SnackBar bar;
  bar.text = message;
  bar.background = homeColors::kErrorBar;
  bar.icon = QStringLiteral("error_outline");
  _ui.snackBars->show(bar);
}

void HomeModel::_showSuccess(const QString& message) {
  ui::SnackBar bar;
  bar.text = message;
  bar.background = homeColors::kSuccessBar;
  bar.icon = QStringLiteral("check_circle");
  _ui.snackBars->show(bar);
}

// --- Start: device id, then the user's provisioned configuration ---

void HomeModel::start() {
  if (_started) return;
  _started = true;
  _services.controller->setProvisionRepository(_services.provisionRepository);
  QCoro::Task<> initialized = _initializeHome();
  Q_UNUSED(initialized);  // runs on by itself
}

QCoro::Task<> HomeModel::_initializeHome() {
  QPointer<HomeModel> self(this);
  QCoro::Task<> loaded = _loadOrCreateDeviceId();
  co_await std::move(loaded);
  if (!self || _deviceIdMissing()) co_return;
  QCoro::Task<> restored = _restoreActiveConfig();
  co_await std::move(restored);
}

QCoro::Task<> HomeModel::_loadOrCreateDeviceId() {
  QPointer<HomeModel> self(this);
  std::shared_ptr<DeviceStorageService> storage = _services.deviceStorage;
  std::optional<QString> loaded;
  try {
    QCoro::Task<std::string> task = storage->loadOrCreateDeviceId();
    loaded = QString::fromStdString(co_await std::move(task));
  } catch (const std::exception& error) {
    logLine(QStringLiteral("Loading installation device ID failed: ") +
            QString::fromStdString(errorText(error)));
  }
  if (!self) co_return;
  // A fresh id for this run only (not stored) when the stored one cannot be read.
  _deviceId = loaded ? *loaded : QUuid::createUuid().toString(QUuid::WithoutBraces);
  _setLoadingDeviceId(false);
}

QCoro::Task<std::optional<QString>> HomeModel::_getCurrentUserId() {
  AccountService* account = _services.account;
  try {
    QCoro::Task<AppwriteUser> task = account->get();
    const AppwriteUser user = co_await std::move(task);
    const QString id = QString::fromStdString(user.id).trimmed();
    if (id.isEmpty()) {
      logLine(QStringLiteral("Could not resolve current user ID: empty user ID."));
      co_return std::nullopt;
    }
    co_return id;
  } catch (const std::exception& error) {
    logLine(QStringLiteral("Could not resolve current user ID: ") +
            QString::fromStdString(errorText(error)));
  }
  co_return std::nullopt;
}

QCoro::Task<QString> HomeModel::_deviceName() {
  std::unique_ptr<DeviceIdentityService> identity = _services.makeDeviceIdentity();
  QCoro::Task<DeviceIdentity> task = identity->getCurrent();
  const DeviceIdentity current = co_await std::move(task);
  co_return QString::fromStdString(current.deviceName);
}

QCoro::Task<> HomeModel::_restoreActiveConfig() {
  QPointer<HomeModel> self(this);
  VpnService* vpn = _services.controller;
  std::shared_ptr<DeviceStorageService> storage = _services.deviceStorage;

  QCoro::Task<std::optional<QString>> userTask = _getCurrentUserId();
  const std::optional<QString> userId = co_await std::move(userTask);
  if (!self) co_return;
  if (!userId) {
    logLine(QStringLiteral("VPN restore skipped: no authenticated user."));
    co_return;
  }
  const QString deviceId = _deviceId.value_or(QString()).trimmed();
  std::optional<std::string> saved;
  try {
    QCoro::Task<std::optional<std::string>> savedTask =
        storage->getActiveSubscriptionId(userId->toStdString());
    saved = co_await std::move(savedTask);
  } catch (const std::exception& error) {
    logLine(QStringLiteral("Restoring active VPN config failed: ") +
            QString::fromStdString(errorText(error)));
    co_return;
  }
  if (deviceId.isEmpty()) {
    logLine(QStringLiteral("VPN restore skipped: no saved device ID."));
    co_return;
  }
  if (!saved || saved->empty()) {
    logLine(QStringLiteral("VPN restore skipped: no saved active subscription for user=") +
            *userId + QStringLiteral("."));
    co_return;
  }
  if (!self) co_return;
  _setActionInProgress(true);

  std::exception_ptr failure;
  try {
    QCoro::Task<QString> nameTask = _deviceName();
    const QString deviceName = co_await std::move(nameTask);
    QCoro::Task<> restored =
        vpn->restoreProvisionedConfig(deviceId, deviceName, QString::fromStdString(*saved));
    co_await std::move(restored);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The controller has published the error already: the status line shows it.
    const QString text = errorDisplayText(failure);
    if (text.contains(QStringLiteral("SUBSCRIPTION_NOT_FOUND"))) {
      logLine(QStringLiteral("VPN restore skipped: subscription was not found on server."));
      try {
        QCoro::Task<> cleared = storage->clearActiveSubscriptionId(userId->toStdString());
        co_await std::move(cleared);
      } catch (const std::exception& error) {
        logLine(QStringLiteral("Restoring active VPN config failed: ") +
                QString::fromStdString(errorText(error)));
      }
    } else {
      logLine(QStringLiteral("Restoring active VPN config failed: ") + text);
    }
  }
  if (self) _setActionInProgress(false);
}

// --- The big button ---

void HomeModel::toggleVpn() {
  QCoro::Task<> task = _toggleVpn();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_toggleVpn() {
  VpnService* vpn = _services.controller;
  if (vpn->isBusy()) co_return;
  if (_deviceIdMissing()) {
    _showError(kDeviceIdNotReady);
    co_return;
  }
  QPointer<HomeModel> self(this);
  std::exception_ptr failure;
  try {
    if (vpn->isConnected()) {
      QCoro::Task<> task = vpn->disconnect();
      co_await std::move(task);
    } else if (vpn->hasConfig()) {
      QCoro::Task<> task = vpn->connect();
      co_await std::move(task);
    } else {
      QCoro::Task<> task = _openConfigsPage();
      co_await std::move(task);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  logLine(QStringLiteral("VPN toggle error: ") + errorDisplayText(failure));
  if (!self) co_return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    _showError(VpnService::isSubscriptionError(error)
                   ? VpnService::subscriptionErrorMessage(error)
                   : QStringLiteral("خطا در تغییر وضعیت اتصال وی‌پی‌ان"));
  } catch (...) {
    _showError(QStringLiteral("خطا در تغییر وضعیت اتصال وی‌پی‌ان"));
  }
}

// --- Pages ---

void HomeModel::openConfigCard() {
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

QCoro::Task<> HomeModel::_openConfigsPage() {
  if (_busyNow) co_return;
  if (_deviceIdMissing()) {
    _showError(kDeviceIdNotReadyRetry);
    co_return;
  }
  QPointer<HomeModel> self(this);
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  QCoro::Task<std::optional<QString>> userTask = _getCurrentUserId();
  const std::optional<QString> userId = co_await std::move(userTask);
  if (!self) co_return;
  if (!userId) {
    _showError(kNoSession);
    co_return;
  }
  QVariantMap arguments;
  arguments.insert(QStringLiteral("home"), QVariant::fromValue(static_cast<QObject*>(this)));
  arguments.insert(QStringLiteral("userId"), *userId);
  QCoro::Task<QVariant> pushed =
      navigator->push(QString::fromLatin1(ui::routes::kConfigs), arguments);
  co_await std::move(pushed);
}

void HomeModel::openImportPage() {
  QCoro::Task<> task = _openImportPage();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_openImportPage() {
  if (_busyNow) co_return;
  QPointer<HomeModel> self(this);
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  QCoro::Task<QVariant> pushed = navigator->push(QString::fromLatin1(ui::routes::kImport));
  const QVariant result = co_await std::move(pushed);
  if (!self) co_return;
  if (result.typeId() == QMetaType::Bool && result.toBool()) {
    _showSuccess(QStringLiteral("کانفیگ با موفقیت Import شد و آماده‌ی اتصال است."));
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
  QCoro::Task<QVariant> pushed = _ui.navigator->push(QString::fromLatin1(ui::routes::kProfile));
  Q_UNUSED(pushed);
}

// --- The configurations page's actions ---

QCoro::Task<> HomeModel::onSelectSubscription(SavedVpnConfig subscription, QString userId) {
  // Everything the steps need is held here: they finish even if the screen goes away.
  VpnService* vpn = _services.controller;
  std::shared_ptr<DeviceStorageService> storage = _services.deviceStorage;
  const QString deviceId = _deviceId.value_or(QString());
  const QString subscriptionId = QString::fromStdString(subscription.id);
  if (vpn->isConnected()) {
    QCoro::Task<> stopped = vpn->disconnect();
    co_await std::move(stopped);
  }
  std::unique_ptr<DeviceIdentityService> identity = _services.makeDeviceIdentity();
  QCoro::Task<DeviceIdentity> identityTask = identity->getCurrent();
  const DeviceIdentity current = co_await std::move(identityTask);
  QCoro::Task<QString> provisioned =
      vpn->provisionAndImport(deviceId, QString::fromStdString(current.deviceName), subscriptionId);
  co_await std::move(provisioned);
  QCoro::Task<> saved = storage->saveActiveSubscriptionId(subscription.id, userId.toStdString());
  co_await std::move(saved);
  QCoro::Task<> connected = vpn->connect();
  co_await std::move(connected);
}

QCoro::Task<> HomeModel::onRenewSubscription(SavedVpnConfig subscription) {
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  QVariantMap arguments;
  arguments.insert(QStringLiteral("renewalSubscriptionId"),
                   QString::fromStdString(subscription.id));
  QCoro::Task<QVariant> pushed =
      navigator->push(QString::fromLatin1(ui::routes::kPlans), arguments);
  co_await std::move(pushed);
}

// --- Removing this device from the server ---

void HomeModel::confirmRevoke() {
  QCoro::Task<> task = _confirmRevoke();
  Q_UNUSED(task);
}

QCoro::Task<> HomeModel::_confirmRevoke() {
  if (_busyNow) co_return;
  if (_deviceIdMissing()) {
    _showError(QStringLiteral("شناسه دستگاه برای حذف از سرور در دسترس نیست."));
    co_return;
  }
  QPointer<HomeModel> self(this);
  VpnService* vpn = _services.controller;
  std::shared_ptr<DeviceStorageService> storage = _services.deviceStorage;
  std::shared_ptr<ui::Dialogs> dialogs = _ui.dialogs;
  QCoro::Task<std::optional<QString>> userTask = _getCurrentUserId();
  const std::optional<QString> userId = co_await std::move(userTask);
  if (!self) co_return;
  if (!userId) {
    _showError(kNoSession);
    co_return;
  }
  ui::ConfirmDialog dialog;
  dialog.title = QStringLiteral("حذف دستگاه از سرور");
  dialog.message = QStringLiteral(
      "این دستگاه از Xray و دیتابیس حذف می‌شود. کانفیگ فعلی هم پاک خواهد شد. ادامه می‌دهی؟");
  dialog.cancelText = QStringLiteral("انصراف");
  dialog.confirmText = QStringLiteral("حذف دستگاه");
  dialog.icon = QStringLiteral("delete_forever");
  dialog.confirmColor = homeColors::kRed;
  QCoro::Task<bool> asked = dialogs->confirm(dialog);
  const bool confirmed = co_await std::move(asked);
  if (!confirmed || !self) co_return;
  _setActionInProgress(true);

  const QString deviceId = _deviceId.value_or(QString());
  const QString subscriptionId = vpn->provisionedSubscriptionId().value_or(QString()).trimmed();
  if (subscriptionId.isEmpty()) {
    _showError(QStringLiteral("اشتراک مربوط به کانفیگ فعلی مشخص نیست."));
  } else {
    std::exception_ptr failure;
    try {
      QCoro::Task<> revoked = vpn->revokeProvisionedDevice(deviceId, subscriptionId);
      co_await std::move(revoked);
      QCoro::Task<> cleared = storage->clearActiveSubscriptionId(userId->toStdString());
      co_await std::move(cleared);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      const QString text = errorDisplayText(failure);
      logLine(QStringLiteral("Revoke VPN device failed: ") + text);
      if (self) _showError(QStringLiteral("خطا در حذف دستگاه: ") + text);
    } else if (self) {
      _showSuccess(QStringLiteral("دستگاه با موفقیت از سرور حذف شد."));
    }
  }
  if (self) _setActionInProgress(false);
}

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
  properties.insert(QStringLiteral("hasConfig"), _services.controller->hasConfig());
  ui::SheetOptions options;
  options.backdropOpacity = 0.6;
  QCoro::Task<QVariant> shown = sheets->show(quickActionsSheet(), properties, options);
  const QVariant chosen = co_await std::move(shown);
  if (!self) co_return;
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
