#pragma once

// The connection's user flows, in one place for the home screen, the tray and the
// configurations page:
// - a signed-in session opens: this installation's device id is loaded, then the user's saved
//   subscription's configuration is restored (never connected);
// - the big button: disconnect, connect, or choose a subscription on the configurations page;
// - choosing a subscription: provision this device for it, save it as the user's active one,
//   connect;
// - removing this device from the server, after the user confirms.
// The flows show their own messages and dialogs through the UI services; pages call them and
// hold no pointers to each other. The program makes one (app_services.h).

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/saved_vpn_config.h"
#include "ui/ui_services.h"

namespace tesmir {

class AccountService;
class DeviceIdentityService;
class DeviceStorageService;
class VpnService;

// What the flows work with. Copied into each flow, so a flow finishes without its owner.
struct ConnectionFlowParts {
  VpnService* controller = nullptr;
  AccountService* account = nullptr;  // account get: who is signed in
  std::shared_ptr<DeviceStorageService> deviceStorage;
  // A new identity service for each use.
  std::function<std::unique_ptr<DeviceIdentityService>()> makeDeviceIdentity;
  // The UI services at the time of a call (the program sets its own after the flows exist).
  std::function<ui::UiServices()> ui;
};

class ConnectionFlows : public QObject {
  Q_OBJECT

 public:
  explicit ConnectionFlows(ConnectionFlowParts parts, QObject* parent = nullptr);
  ~ConnectionFlows() override;

  // The home screen of a signed-in user opened: loads the device id (a fresh one for this run
  // when the stored one cannot be read), then restores the saved subscription's configuration.
  // A restore only logs its failures; the controller's status line shows them.
  QCoro::Task<> openSession();
  // That screen closed (signed out).
  void closeSession();
  // A home screen of a signed-in user is open: the big button's flow can run.
  bool sessionOpen() const { return _openSessions > 0; }

  // The controller is starting or stopping, or a restore or a removal runs, or the device id is
  // still loading: the menu, the configuration card and the tray's entry wait.
  bool busy() const;
  const std::optional<QString>& deviceId() const { return _deviceId; }

  // The big button, the status emblem and the tray's entry: disconnect when connected (or
  // reconnecting), connect with a configuration, else the configurations page. Failures are
  // shown as a message. A session that opens with "connect at start" on runs it once.
  QCoro::Task<> toggle();
  // The configurations page for the signed-in user; completes when it closes.
  QCoro::Task<> openConfigsPage();
  // The configurations page's choice: disconnect if connected, provision this device for the
  // subscription, save it as `userId`'s active one, connect. Fails with the failed step's error.
  QCoro::Task<> selectSubscription(SavedVpnConfig subscription, QString userId);
  // Asks, then removes this device from the server, the controller's configuration and the
  // user's saved subscription.
  QCoro::Task<> confirmRevoke();

 signals:
  void busyChanged();
  void sessionChanged();

 private:
  QCoro::Task<> _loadOrCreateDeviceId();
  QCoro::Task<> _restoreActiveConfig();
  // The signed-in user's id; nothing, with the message that the session is not valid, otherwise.
  QCoro::Task<std::optional<QString>> _signedInUser();
  bool _deviceIdMissing() const;
  void _setActionInProgress(bool value);
  void _setLoadingDeviceId(bool value);
  void _showError(const QString& message) const;
  void _showSuccess(const QString& message) const;

  ConnectionFlowParts _parts;
  int _openSessions = 0;
  std::optional<QString> _deviceId;
  bool _actionInProgress = false;
  bool _loadingDeviceId = true;
};

}  // namespace tesmir
