/*
 * Runs the connection's user flows as QCoro coroutines over the ConnectionFlowParts it was given.
 * Opening a session loads or creates the installation's device id, restores the signed-in user's
 * saved subscription into the VpnService, and may then call toggle once for connect-at-start.
 * toggle, openConfigsPage, selectSubscription and confirmRevoke drive the big button, the
 * configurations page and removing the device. The flows share the device id, a count of open
 * sessions and two busy flags; these flags, together with the controller's state changes, emit
 * busyChanged. Member flows that wait hold a QPointer, log their errors, and show the ones the
 * user must see through the snack bars.
 */
#include "services/connection_flows.h"

#include <QPointer>
#include <QUuid>

#include "backend/account_service.h"
#include "backend/debug_log.h"
#include "services/connect_at_start.h"
#include "services/device_identity_service.h"
#include "services/device_storage_service.h"
#include "services/preferences_store.h"
#include "services/user_messages.h"
#include "services/vpn_service.h"
#include "ui/message_bars.h"

// Every call is made before its co_await and awaited as a named task: GCC 12 mishandles
// temporaries that live across a co_await. A flow takes what it needs into locals before its
// first wait; after a wait, `self` tells whether the flows object still exists.

namespace tesmir {
namespace {

// Shown by toggle when the button is pressed before a device id exists; the retry variant below is
// shown by openConfigsPage.
const QString kDeviceIdNotReady = QStringLiteral("شناسه دستگاه هنوز آماده نشده است...");
const QString kDeviceIdNotReadyRetry =
    QStringLiteral("شناسه دستگاه هنوز آماده نشده است. چند لحظه دیگر دوباره تلاش کن.");
// Shown by _signedInUser whenever no user id can be resolved.
const QString kNoSession = QStringLiteral("نشست کاربری معتبر نیست. لطفاً دوباره وارد حساب شوید.");

// The signed-in user's id, trimmed; nothing (and a log line) when nobody is signed in.
QCoro::Task<std::optional<QString>> currentUserId(AccountService* account) {
  // Any std::exception from account->get is logged and turned into nullopt, so callers cannot tell
  // a failed lookup from an empty id.
  try {
    QCoro::Task<AppwriteUser> task = account->get();
    const AppwriteUser user = co_await std::move(task);
    // Trimmed first, so an id made only of whitespace counts as nobody signed in.
    const QString id = QString::fromStdString(user.id).trimmed();
    if (id.isEmpty()) {
      logEvent("ConnectionFlows",
               QStringLiteral("Could not resolve current user ID: empty user ID."));
      co_return std::nullopt;
    }
    co_return id;
  } catch (const std::exception& error) {
    logEvent("ConnectionFlows", QStringLiteral("Could not resolve current user ID: ") +
                                    QString::fromStdString(errorText(error)));
  }
  co_return std::nullopt;
}

// Can raise: getCurrent writes the stable id when it is missing, and raises StateError if that
// write fails.
QCoro::Task<QString> deviceName(
    std::function<std::unique_ptr<DeviceIdentityService>()> makeDeviceIdentity) {
  // The identity service is owned by this coroutine frame, so it stays alive while getCurrent is
  // awaited.
  std::unique_ptr<DeviceIdentityService> identity = makeDeviceIdentity();
  QCoro::Task<DeviceIdentity> task = identity->getCurrent();
  const DeviceIdentity current = co_await std::move(task);
  co_return QString::fromStdString(current.deviceName);
}

// Provision → save → connect, on copies of the parts: it touches no object that may end while
// it waits.
QCoro::Task<> provisionSaveAndConnect(ConnectionFlowParts parts, QString deviceId,
                                      SavedVpnConfig subscription, QString userId) {
  VpnService* vpn = parts.controller;
  // A live or reconnecting tunnel is stopped first. Any step that throws ends the task with that
  // step's exception, and the later steps are skipped; for example, a failed provisionAndImport
  // leaves the saved active subscription and the connection untouched.
  if (vpn->isConnected() || vpn->isReconnecting()) {
    QCoro::Task<> stopped = vpn->disconnect();
    co_await std::move(stopped);
  }
  QCoro::Task<QString> naming = deviceName(parts.makeDeviceIdentity);
  const QString name = co_await std::move(naming);
  // The returned QString is not used; only the completion of the import matters.
  QCoro::Task<QString> provisioned =
      vpn->provisionAndImport(deviceId, name, QString::fromStdString(subscription.id));
  co_await std::move(provisioned);
  // This is reached only after provisioning succeeded. A blank subscription id is silently skipped
  // by saveActiveSubscriptionId.
  QCoro::Task<> saved =
      parts.deviceStorage->saveActiveSubscriptionId(subscription.id, userId.toStdString());
  co_await std::move(saved);
  QCoro::Task<> connected = vpn->connect();
  co_await std::move(connected);
}

}  // namespace

// busy() reads controller->isBusy(), so every state change of the controller is forwarded as
// busyChanged. The controller must be non-null.
ConnectionFlows::ConnectionFlows(ConnectionFlowParts parts, QObject* parent)
    : QObject(parent), _parts(std::move(parts)) {
  QObject::connect(_parts.controller, &VpnService::connectionStateChanged, this,
                   &ConnectionFlows::busyChanged);
}

ConnectionFlows::~ConnectionFlows() = default;

// This is true from construction until the first device id load finishes, because _loadingDeviceId
// starts as true.
bool ConnectionFlows::busy() const {
  return _parts.controller->isBusy() || _actionInProgress || _loadingDeviceId;
}

// Missing means never loaded, or loaded as whitespace only.
bool ConnectionFlows::_deviceIdMissing() const {
  return !_deviceId || _deviceId->trimmed().isEmpty();
}

// Both setters emit busyChanged even when the value does not change, so listeners simply re-read
// busy().
void ConnectionFlows::_setActionInProgress(bool value) {
  _actionInProgress = value;
  emit busyChanged();
}

void ConnectionFlows::_setLoadingDeviceId(bool value) {
  _loadingDeviceId = value;
  emit busyChanged();
}

// parts.ui is called again for each message, so it must hold a callable by then; calling an empty
// std::function throws std::bad_function_call.
void ConnectionFlows::_showError(const QString& message) const {
  _parts.ui().snackBars->show(ui::errorBar(message));
}

void ConnectionFlows::_showSuccess(const QString& message) const {
  _parts.ui().snackBars->show(ui::successBar(message));
}

// --- A session opens: device id, then the user's provisioned configuration ---

QCoro::Task<> ConnectionFlows::openSession() {
  // Each openSession counts once. Two opens need two closeSession calls before sessionOpen() turns
  // false.
  ++_openSessions;
  emit sessionChanged();
  QPointer<ConnectionFlows> self(this);
  QCoro::Task<> loaded = _loadOrCreateDeviceId();
  co_await std::move(loaded);
  // A restore needs a device id, and it needs the object to still exist.
  if (!self || _deviceIdMissing()) co_return;
  QCoro::Task<> restored = _restoreActiveConfig();
  co_await std::move(restored);
  if (!self) co_return;
  VpnService* vpn = _parts.controller;
  // Because of the short-circuit, takeConnectAtStart is only consulted once a configuration is
  // present and the controller is idle.
  if (vpn->hasConfig() && !vpn->isActive() && takeConnectAtStart(sharedPreferences())) {
    logEvent("ConnectionFlows", QStringLiteral("Connecting at start, as the settings ask."));
    QCoro::Task<> toggled = toggle();
    co_await std::move(toggled);
  }
}

void ConnectionFlows::closeSession() {
  // Extra closes are ignored, so the count never drops below zero.
  if (_openSessions == 0) return;
  --_openSessions;
  emit sessionChanged();
}

QCoro::Task<> ConnectionFlows::_loadOrCreateDeviceId() {
  QPointer<ConnectionFlows> self(this);
  // The storage is shared ownership, so it outlives the wait even if the flows object is
  // destroyed.
  std::shared_ptr<DeviceStorageService> storage = _parts.deviceStorage;
  std::optional<QString> loaded;
  try {
    QCoro::Task<std::string> task = storage->loadOrCreateDeviceId();
    // A read failure or a failed sync of a new id lands here. It is logged, and `loaded` stays
    // empty.
    loaded = QString::fromStdString(co_await std::move(task));
  } catch (const std::exception& error) {
    logEvent("ConnectionFlows", QStringLiteral("Loading installation device ID failed: ") +
                                    QString::fromStdString(errorText(error)));
  }
  if (!self) co_return;
  // A fresh id for this run only (not stored) when the stored one cannot be read.
  _deviceId = loaded ? *loaded : QUuid::createUuid().toString(QUuid::WithoutBraces);
  // This is the only place the flag is cleared. A later openSession reloads the id without marking
  // itself as busy.
  _setLoadingDeviceId(false);
}

QCoro::Task<> ConnectionFlows::_restoreActiveConfig() {
  QPointer<ConnectionFlows> self(this);
  // A copy is taken because the parts are still used after waits that the object may not survive.
  const ConnectionFlowParts parts = _parts;

  QCoro::Task<std::optional<QString>> userTask = currentUserId(parts.account);
  const std::optional<QString> userId = co_await std::move(userTask);
  if (!self) co_return;
  if (!userId) {
    logEvent("ConnectionFlows", QStringLiteral("VPN restore skipped: no authenticated user."));
    co_return;
  }
  // The id is taken before the storage wait and checked only after it.
  const QString deviceId = _deviceId.value_or(QString()).trimmed();
  std::optional<std::string> saved;
  try {
    QCoro::Task<std::optional<std::string>> savedTask =
        parts.deviceStorage->getActiveSubscriptionId(userId->toStdString());
    saved = co_await std::move(savedTask);
  } catch (const std::exception& error) {
    logEvent("ConnectionFlows", QStringLiteral("Restoring active VPN config failed: ") +
                                    QString::fromStdString(errorText(error)));
    co_return;
  }
  if (deviceId.isEmpty()) {
    logEvent("ConnectionFlows", QStringLiteral("VPN restore skipped: no saved device ID."));
    co_return;
  }
  if (!saved || saved->empty()) {
    logEvent("ConnectionFlows",
             QStringLiteral("VPN restore skipped: no saved active subscription for user=") +
                 *userId + QStringLiteral("."));
    co_return;
  }
  // The storage read above waited, so the object is checked again before its busy flag is touched.
  if (!self) co_return;
  _setActionInProgress(true);

  // The exception is stored and handled outside the catch block, because C++ does not allow
  // co_await inside a handler, and clearing the subscription needs one.
  std::exception_ptr failure;
  try {
    QCoro::Task<QString> nameTask = deviceName(parts.makeDeviceIdentity);
    const QString name = co_await std::move(nameTask);
    QCoro::Task<> restored =
        parts.controller->restoreProvisionedConfig(deviceId, name, QString::fromStdString(*saved));
    co_await std::move(restored);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The controller has published the error already: the status line shows it.
    if (userMessages::isSubscriptionGone(failure)) {
      logEvent("ConnectionFlows",
               QStringLiteral("VPN restore skipped: subscription was not found on server."));
      try {
        QCoro::Task<> cleared =
            parts.deviceStorage->clearActiveSubscriptionId(userId->toStdString());
        co_await std::move(cleared);
      } catch (const std::exception& error) {
        logEvent("ConnectionFlows", QStringLiteral("Restoring active VPN config failed: ") +
                                        QString::fromStdString(errorText(error)));
      }
    } else {
      logEvent("ConnectionFlows",
               QStringLiteral("Restoring active VPN config failed: ") + errorDisplayText(failure));
    }
  }
  // The flag was set before the try block, so every path clears it, as long as the object still
  // exists.
  if (self) _setActionInProgress(false);
}

// --- The big button ---

QCoro::Task<> ConnectionFlows::toggle() {
  VpnService* vpn = _parts.controller;
  // Only the controller's busy state is checked here, not the flows' flags. A press during a start
  // or a stop is ignored without any message.
  if (vpn->isBusy()) co_return;
  if (_deviceIdMissing()) {
    _showError(kDeviceIdNotReady);
    co_return;
  }
  QPointer<ConnectionFlows> self(this);
  std::exception_ptr failure;
  try {
    // The order decides the action: connected or reconnecting means disconnect; otherwise a
    // configuration means connect; otherwise open the configurations page, which awaits until that
    // page closes.
    if (vpn->isConnected() || vpn->isReconnecting()) {
      QCoro::Task<> task = vpn->disconnect();
      co_await std::move(task);
    } else if (vpn->hasConfig()) {
      QCoro::Task<> task = vpn->connect();
      co_await std::move(task);
    } else {
      QCoro::Task<> task = openConfigsPage();
      co_await std::move(task);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure is always logged, but the message is shown only while the object still exists.
  if (!failure) co_return;
  logEvent("ConnectionFlows", QStringLiteral("VPN toggle error: ") + errorDisplayText(failure));
  if (!self) co_return;
  _showError(userMessages::toggleFailure(failure));
}

QCoro::Task<std::optional<QString>> ConnectionFlows::_signedInUser() {
  QPointer<ConnectionFlows> self(this);
  QCoro::Task<std::optional<QString>> userTask = currentUserId(_parts.account);
  std::optional<QString> userId = co_await std::move(userTask);
  if (!userId && self) _showError(kNoSession);
  co_return userId;
}

QCoro::Task<> ConnectionFlows::openConfigsPage() {
  // This checks the flows' own busy state, so the page does not open during a restore, a removal
  // or the device id load.
  if (busy()) co_return;
  if (_deviceIdMissing()) {
    _showError(kDeviceIdNotReadyRetry);
    co_return;
  }
  QPointer<ConnectionFlows> self(this);
  // The navigator is copied before the user lookup waits.
  std::shared_ptr<ui::Navigator> navigator = _parts.ui().navigator;
  QCoro::Task<std::optional<QString>> userTask = _signedInUser();
  const std::optional<QString> userId = co_await std::move(userTask);
  if (!self || !userId) co_return;
  // The page receives the signed-in user's id under the "userId" key. The QVariant returned by
  // push is not used.
  QVariantMap arguments;
  arguments.insert(QStringLiteral("userId"), *userId);
  QCoro::Task<QVariant> pushed =
      navigator->push(QString::fromLatin1(ui::routes::kConfigs), arguments);
  co_await std::move(pushed);
}

// --- The configurations page's choice ---

QCoro::Task<> ConnectionFlows::selectSubscription(SavedVpnConfig subscription, QString userId) {
  // This is not a coroutine: it hands copies of the parts and the id to the free
  // provisionSaveAndConnect, so the task can finish after this object is gone. An absent id is
  // passed on as an empty string.
  return provisionSaveAndConnect(_parts, _deviceId.value_or(QString()), std::move(subscription),
                                 std::move(userId));
}

// --- Removing this device from the server ---

QCoro::Task<> ConnectionFlows::confirmRevoke() {
  // The flow leaves at once when anything is busy or there is no id, before asking the user
  // anything.
  if (busy()) co_return;
  if (_deviceIdMissing()) {
    _showError(QStringLiteral("شناسه دستگاه برای حذف از سرور در دسترس نیست."));
    co_return;
  }
  QPointer<ConnectionFlows> self(this);
  const ConnectionFlowParts parts = _parts;
  const ui::UiServices ui = parts.ui();
  QCoro::Task<std::optional<QString>> userTask = _signedInUser();
  const std::optional<QString> userId = co_await std::move(userTask);
  if (!self || !userId) co_return;
  ui::ConfirmDialog dialog;
  dialog.title = QStringLiteral("حذف دستگاه از سرور");
  dialog.message = QStringLiteral(
      "این دستگاه از Xray و دیتابیس حذف می‌شود. کانفیگ فعلی هم پاک خواهد شد. "
      "ادامه "
      "می‌دهی؟");
  dialog.cancelText = QStringLiteral("انصراف");
  dialog.confirmText = QStringLiteral("حذف دستگاه");
  dialog.icon = QStringLiteral("delete_forever");
  dialog.destructive = true;
  QCoro::Task<bool> asked = ui.dialogs->confirm(dialog);
  const bool confirmed = co_await std::move(asked);
  // A cancelled dialog returns before the busy flag is set.
  if (!confirmed || !self) co_return;
  _setActionInProgress(true);

  const QString deviceId = _deviceId.value_or(QString());
  // The subscription comes from the controller's provisioned configuration, not from the user's
  // saved active id.
  const QString subscriptionId =
      parts.controller->provisionedSubscriptionId().value_or(QString()).trimmed();
  // Without a subscription id nothing is revoked; only the error is shown, and the busy flag is
  // cleared below.
  if (subscriptionId.isEmpty()) {
    _showError(QStringLiteral("اشتراک مربوط به کانفیگ فعلی مشخص نیست."));
  } else {
    std::exception_ptr failure;
    try {
      QCoro::Task<> revoked = parts.controller->revokeProvisionedDevice(deviceId, subscriptionId);
      co_await std::move(revoked);
      // The saved id is cleared only after the revoke succeeds. If clearing throws, the device is
      // already removed from the server, and the error message is still shown.
      QCoro::Task<> cleared = parts.deviceStorage->clearActiveSubscriptionId(userId->toStdString());
      co_await std::move(cleared);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      const QString text = errorDisplayText(failure);
      logEvent("ConnectionFlows", QStringLiteral("Revoke VPN device failed: ") + text);
      if (self) _showError(QStringLiteral("خطا در حذف دستگاه: ") + text);
    } else if (self) {
      _showSuccess(QStringLiteral("دستگاه با موفقیت از سرور حذف شد."));
    }
  }
  if (self) _setActionInProgress(false);
}

}  // namespace tesmir
