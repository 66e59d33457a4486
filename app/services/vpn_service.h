#pragma once

// The one connection controller of the application. It holds the active VPN configuration (a
// share link of any kind the link library reads, or an Xray JSON document) in memory, starts and
// stops the core through the core bridge, turns the core's status events into a connection state,
// and publishes three observable values for the screens: the connection state, the error text and
// the display name of the active configuration.
//
// Every operation runs on the UI thread; operations interleave only where they await. A failed
// operation publishes the user's message for its error (userMessages::connectionFailure; the
// technical text goes to the log, always through the secret sanitiser, so no link or secret
// reaches errorMessage or the log) and rethrows it to the caller.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "corvane/corvane.h"
#include "services/connection_settings.h"
#include "services/vpn_connection_state.h"
#include "services/vpn_provision_repository.h"

namespace tesmir {

class VpnService : public QObject {
  Q_OBJECT
  Q_PROPERTY(
      tesmir::VpnConnectionState connectionState READ connectionState NOTIFY connectionStateChanged)
  // Empty while there is no error text.
  Q_PROPERTY(QString errorMessage READ _errorMessageText NOTIFY errorMessageChanged)
  // Empty while there is no active configuration.
  Q_PROPERTY(QString activeRemark READ _activeRemarkText NOTIFY activeRemarkChanged)
  Q_PROPERTY(bool hasConfig READ hasConfig NOTIFY configChanged)
  Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectionStateChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY connectionStateChanged)
  Q_PROPERTY(bool isReconnecting READ isReconnecting NOTIFY connectionStateChanged)
  // Why the tunnel is being brought back; none unless the state is reconnecting.
  Q_PROPERTY(
      tesmir::VpnReconnectReason reconnectReason READ reconnectReason NOTIFY connectionStateChanged)
  // The core's traffic counters of the running connection, in bytes (zero before the first
  // report of a start).
  // The kill switch holds back every packet outside the tunnel (set when the user connects with
  // the kill switch on, or found left by a run of the program that died; until disconnect).
  Q_PROPERTY(bool trafficHeld READ trafficHeld NOTIFY trafficHeldChanged)
  Q_PROPERTY(qint64 uploadBytes READ uploadBytes NOTIFY trafficChanged)
  Q_PROPERTY(qint64 downloadBytes READ downloadBytes NOTIFY trafficChanged)

 public:
  // The controller, created on first use. It lives as long as the process.
  static VpnService& instance();

  VpnConnectionState connectionState() const { return _connectionState; }
  VpnReconnectReason reconnectReason() const { return _reconnectReason; }
  const std::optional<QString>& errorMessage() const { return _errorMessage; }
  const std::optional<QString>& activeRemark() const { return _activeRemark; }
  const std::optional<QString>& currentLink() const { return _currentLink; }
  const std::optional<QString>& provisionedDeviceId() const { return _provisionedDeviceId; }
  const std::optional<QString>& provisionedSubscriptionId() const {
    return _provisionedSubscriptionId;
  }

  // The provisioning client; absent makes the provisioning operations fail.
  std::shared_ptr<VpnProvisionRepository> provisionRepository() const {
    return _provisionRepository;
  }
  void setProvisionRepository(std::shared_ptr<VpnProvisionRepository> repository);

  // How a tunnel that may have stopped carrying is checked; either may be empty.
  struct TunnelChecks {
    // A request through the tunnel; true when an answer came back.
    std::function<QCoro::Task<bool>()> probe;
    // Asked once the core of a tunnel that stopped carrying is stopped (the backend is then
    // reached without the tunnel): why this device cannot connect any more, or empty.
    std::function<QCoro::Task<QString>(QString deviceId, QString subscriptionId)> accountProblem;
  };
  void setTunnelChecks(TunnelChecks checks) { _checks = std::move(checks); }

  // Sent to the native side at initialisation (it ignores it); a reverse-domain name ending in
  // "tesmir_vpn".
  void setApplicationId(std::string applicationId) { _applicationId = std::move(applicationId); }

  // The mode the next start asks for (the tunnel until set).
  ConnectionMode connectionMode() const { return _connectionMode; }
  void setConnectionMode(ConnectionMode mode) { _connectionMode = mode; }
  // The mode the last start asked for (what a running connection uses).
  ConnectionMode startedMode() const { return _startedMode; }

  // The kill switch (off until set): from a connect in the tunnel mode until disconnect or
  // quit, nothing leaves outside the tunnel but to the VPN server, the hosts below and the
  // local network, through reconnects and a dead core. Turned off, a hold in place goes.
  bool killSwitch() const { return _killSwitch; }
  void setKillSwitch(bool on);
  // The hosts that stay reachable while traffic is held (the backend's API host, the payment
  // endpoint's and the payment gateway's), looked up at connect.
  void setKillSwitchHosts(QStringList hosts) { _killSwitchHosts = std::move(hosts); }
  bool trafficHeld() const { return _trafficHeld; }

  bool hasConfig() const;
  qint64 uploadBytes() const { return _uploadBytes; }
  qint64 downloadBytes() const { return _downloadBytes; }
  bool isConnected() const { return _connectionState == VpnConnectionState::connected; }
  bool isBusy() const;
  bool isReconnecting() const { return _connectionState == VpnConnectionState::reconnecting; }
  // Connected, on its way up or down, or being brought back: what a stop has to end.
  bool isActive() const { return isConnected() || isBusy() || isReconnecting(); }
  // The user wants the tunnel: from a connect that came up until disconnect (or the
  // configuration goes). While it holds, a tunnel that goes down is brought back by itself.
  bool wantsConnection() const { return _wantsConnection; }

  // Creates the core facade once and initialises the core bridge.
  QCoro::Task<> initialize();
  // Starts the core with the active configuration; completes when the core serves.
  QCoro::Task<> connect();
  // Stops the core; completes when it has stopped. Ends any reconnecting at once, and the
  // kill switch's hold.
  QCoro::Task<> disconnect();
  // Brings a tunnel the user wants back: stops the core and starts it again (a tunnel that
  // carries nothing, a new network, a resume from sleep). While reconnecting already, the
  // next attempt is made now instead of after its wait. Does nothing when the user does not
  // want the tunnel.
  QCoro::Task<> reconnect(VpnReconnectReason reason);
  // While connected: probes the tunnel, and when nothing answers, reconnects; before the new
  // start the account is checked, and a revoked device or a subscription that ran out ends the
  // connection with its reason (state error) instead.
  QCoro::Task<> checkTunnel();
  // Validates a configuration and makes it the active one: a share link of the library's kinds
  // or an Xray JSON document when pasted, a vless:// link when provisioned (both ids, or
  // neither).
  QCoro::Task<> importConfig(QString link, std::optional<QString> deviceId = std::nullopt,
                             std::optional<QString> subscriptionId = std::nullopt);
  // Asks the provisioning function for the device's configuration and imports it; returns the
  // link.
  QCoro::Task<QString> provisionAndImport(QString deviceId, QString deviceName,
                                          QString subscriptionId);
  // provisionAndImport, only when there is no active configuration.
  QCoro::Task<> restoreProvisionedConfig(QString deviceId, QString deviceName,
                                         QString subscriptionId);
  // Revokes the device at the server and drops the active configuration if it belongs to it.
  QCoro::Task<> revokeProvisionedDevice(QString deviceId, QString subscriptionId);
  // Stops the core if needed and forgets the active configuration.
  QCoro::Task<> removeConfig();
  // Used at logout: stop, forget, reset. Never fails.
  QCoro::Task<> clearUserVpnRuntimeState();

  // Drops the core bridge while the host's channels still exist (at application exit).
  void shutdown();

  // Removes vless:// links and the values of secret keys from a text.
  static QString _sanitize(const QString& text);

 signals:
  void connectionStateChanged();
  void errorMessageChanged();
  void activeRemarkChanged();
  void configChanged();
  void trafficChanged();
  void trafficHeldChanged();
  // Internal: an initialisation or a stop of the core bridge has ended (waiters re-check).
  void bridgeSettled();

 protected:
  // The application uses instance(); tests make controllers of their own.
  explicit VpnService(QObject* parent = nullptr);

 private:
  void _setError(const QString& message, bool updateState = true);
  void _clearRuntimeConfig();
  void _onStatus(const corvane::VlessStatus& status);
  // Completes once no initialisation and no stop of the bridge is on its way.
  QCoro::Task<> _untilBridgeSettled();
  // The core ended without being asked to: stops the plug-in's rest of that connection (the
  // tunnel helper, routes, system proxy), so the next start begins from nothing.
  QCoro::Task<> _stopAfterCoreEnded();
  // Publishes the caught error's sanitised display text (state `error`).
  void _publish(const std::exception_ptr& error);

  // The steps of the operations above; each operation publishes what its steps raise.
  QCoro::Task<> _startBridge();
  bool _alreadyStarting() const;
  // connect's steps; `startSent` (the caller's, alive while it awaits) tells whether the core
  // was asked to start. A `retry` is a reconnect attempt: it keeps the state reconnecting.
  QCoro::Task<> _start(bool& startSent, bool retry = false);
  // Reconnecting: the state with its reason, the attempts with their waits, and their end.
  void _beginReconnect(VpnReconnectReason reason);
  void _setReconnecting(VpnReconnectReason reason);
  void _scheduleReconnect();
  QCoro::Task<bool> _tunnelAnswers();
  QCoro::Task<> _untilTheNewTunnelCarries();
  QCoro::Task<> _attemptReconnect();
  void _cancelReconnect();
  // The account can no longer connect: the wish, the attempts and the configuration go, and
  // the reason is shown.
  void _endForAccountProblem(const QString& message);
  QCoro::Task<> _stopCore();
  // The kill switch's hold for this start: looked up at a connect, sent again as it stood at
  // every reconnect attempt (the helper takes the new network's local range with it).
  QCoro::Task<> _holdTraffic(QString serverHost, bool retry);
  QCoro::Task<> _releaseTraffic();
  QCoro::Task<> _releaseAfterSwitchOff();
  void _setTrafficHeld(bool held);
  // No tunnel: disconnected, or blocked while the kill switch holds traffic.
  VpnConnectionState _idleState() const;
  // A stop of the plug-in has ended, well or not.
  void _endStop();
  QCoro::Task<QString> _provision(QString device, QString name, QString subscription);
  QCoro::Task<> _revoke(QString device, QString subscription);

  void _setConnectionState(VpnConnectionState state);
  void _setErrorMessage(std::optional<QString> message);
  void _setActiveRemark(std::optional<QString> remark);
  void _setCurrentLink(std::optional<QString> link);
  void _setTraffic(qint64 upload, qint64 download);

  QString _errorMessageText() const { return _errorMessage.value_or(QString()); }
  QString _activeRemarkText() const { return _activeRemark.value_or(QString()); }

  VpnConnectionState _connectionState = VpnConnectionState::disconnected;
  VpnReconnectReason _reconnectReason = VpnReconnectReason::none;
  bool _wantsConnection = false;
  // The wait before the next reconnect attempt, and how many attempts failed so far.
  QTimer _reconnectTimer;
  int _reconnectAttempt = 0;
  TunnelChecks _checks;
  bool _checkingTunnel = false;
  std::optional<QString> _errorMessage;
  std::optional<QString> _activeRemark;
  std::optional<QString> _currentLink;
  qint64 _uploadBytes = 0;
  qint64 _downloadBytes = 0;
  std::optional<QString> _provisionedDeviceId;
  std::optional<QString> _provisionedSubscriptionId;
  std::unique_ptr<corvane::Corvane> _core;
  // The bridge's initialisation is on its way (connect and initialize join it).
  bool _initializing = false;
  // Stops of the plug-in on their way; a start waits for them so it is never overtaken.
  int _stopsInFlight = 0;
  // A start is under way, from the moment connect takes the state to connecting until its
  // reply; the reply, not a status event, decides how it ends.
  bool _startUnderWay = false;
  // The user stopped while a start was under way: that start claims nothing.
  bool _stopDuringStart = false;
  std::shared_ptr<VpnProvisionRepository> _provisionRepository;
  std::string _applicationId = corvane::Corvane::kDefaultApplicationId;
  ConnectionMode _connectionMode = ConnectionMode::tunnel;
  ConnectionMode _startedMode = ConnectionMode::tunnel;
  bool _killSwitch = false;
  bool _trafficHeld = false;
  // A hold was asked for and no release since (it may still be on its way).
  bool _holdRequested = false;
  QStringList _killSwitchHosts;
  // What the hold of the running connection lets through, as sent: the server's addresses
  // found for its name (the plug-in's tunnel start takes them rather than looking it up again
  // while DNS is held back) and the services'.
  std::string _heldServerName;
  std::vector<std::string> _heldServers;
  std::vector<std::string> _heldServices;
};

// The display text of any caught error (errors that are not std::exception read "unknown
// error").
QString errorDisplayText(const std::exception_ptr& error);

}  // namespace tesmir
