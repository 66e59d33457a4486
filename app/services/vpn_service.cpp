#include "services/vpn_service.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include "backend/after_failure.h"
#include "backend/app_error.h"
#include "backend/debug_log.h"
#include "backend/secret_sanitizer.h"
#include "corvane/url/corvane.h"
#include "corvane/url/corvane_url.h"
#include "services/held_addresses.h"
#include "services/server_address.h"
#include "services/user_messages.h"
#include "services/vpn_ids.h"

// Every call is made before its co_await and awaited as a named task: GCC 12 mishandles
// temporaries that live across a co_await.

namespace tesmir {
namespace {

const QString kNoConfigMessage = QStringLiteral("ابتدا یک کانفیگ VLESS دریافت یا Import کنید.");
const QString kNoRepositoryMessage = QStringLiteral("VpnProvisionRepository تنظیم نشده است.");
const QString kServerNotFoundMessage =
    QStringLiteral("نشانی سرور پیدا نشد؛ قطع اضطراری اینترنت روشن نشد.");
const QString kHoldFailedMessage = QStringLiteral(
    "قطع اضطراری اینترنت روشن نشد؛ دوباره تلاش کنید یا آن را در تنظیمات خاموش کنید.");

// At most this many addresses of the VPN server and of the services go into the hold (the
// helper takes 16 of each).
constexpr qsizetype kMaxHeldAddresses = 16;

// The longest remark handed to the core, in UTF-16 code units.
constexpr qsizetype kMaxRemarkLength = 55;

bool isVlessLink(const QString& text) {
  return text.startsWith(QStringLiteral("vless://"), Qt::CaseInsensitive);
}

// A share link of one of the library's kinds, or a whole Xray JSON document.
bool isImportableText(const QString& text) {
  return corvane::url::Corvane::isShareLink(text.toStdString()) ||
         text.startsWith(QLatin1Char('{'));
}

std::string toStd(const QString& text) { return text.toStdString(); }

// The remark the core is started with: trimmed, "Connected" when empty, and at most 55 code
// units ("..." marks a cut). A cut never splits a surrogate pair.
QString remarkForCore(const QString& remark) {
  QString trimmed = remark.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("Connected");
  if (trimmed.size() <= kMaxRemarkLength) return trimmed;
  qsizetype keep = kMaxRemarkLength - 3;
  if (trimmed.at(keep - 1).isHighSurrogate()) --keep;
  return trimmed.left(keep) + QStringLiteral("...");
}

// The "uri" entry of the provisioning answer's "config" object as text, trimmed.
QString configUri(const Json& config) {
  auto it = config.find("uri");
  if (it == config.end() || it->is_null()) return QString();
  const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
  return QString::fromStdString(text).trimmed();
}

}  // namespace

QString errorDisplayText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromStdString(errorText(e));
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

namespace {

// Stops the core for a caller that only logs a failure (`failure` leads the log line). The core is
// asked before the first wait; after it only `self` is looked at, so the service may end meanwhile.
QCoro::Task<> stopCoreLoggingFailure(QPointer<VpnService> self, corvane::Corvane* core,
                                     QString failure) {
  try {
    QCoro::Task<> stopped = core->stopVless();
    co_await std::move(stopped);
  } catch (...) {
    if (self) logEvent("VpnService", failure + errorDisplayText(std::current_exception()));
  }
}

}  // namespace

VpnService& VpnService::instance() {
  // Never destroyed: it lives as long as the process (the bridge is dropped by shutdown()).
  static VpnService* service = new VpnService();
  return *service;
}

VpnService::VpnService(QObject* parent) : QObject(parent) {
  _reconnectTimer.setSingleShot(true);
  QObject::connect(&_reconnectTimer, &QTimer::timeout, this, [this] {
    QCoro::Task<> attempt = _attemptReconnect();  // runs on by itself
  });
}

void VpnService::setProvisionRepository(std::shared_ptr<VpnProvisionRepository> repository) {
  _provisionRepository = std::move(repository);
}

bool VpnService::hasConfig() const {
  return _currentLink.has_value() && !_currentLink->trimmed().isEmpty();
}

bool VpnService::isBusy() const {
  return _connectionState == VpnConnectionState::initializing ||
         _connectionState == VpnConnectionState::connecting ||
         _connectionState == VpnConnectionState::disconnecting;
}

// --- Observable values: each notifies only when it really changes. ---

void VpnService::_setConnectionState(VpnConnectionState state) {
  if (_connectionState == state) return;
  _connectionState = state;
  if (state != VpnConnectionState::reconnecting) _reconnectReason = VpnReconnectReason::none;
  emit connectionStateChanged();
}

void VpnService::_setErrorMessage(std::optional<QString> message) {
  if (_errorMessage == message) return;
  _errorMessage = std::move(message);
  emit errorMessageChanged();
}

void VpnService::_setActiveRemark(std::optional<QString> remark) {
  if (_activeRemark == remark) return;
  _activeRemark = std::move(remark);
  emit activeRemarkChanged();
}

void VpnService::_setCurrentLink(std::optional<QString> link) {
  if (_currentLink == link) return;
  const bool hadConfig = hasConfig();
  _currentLink = std::move(link);
  if (hadConfig != hasConfig()) emit configChanged();
}

void VpnService::_setTrafficHeld(bool held) {
  if (_trafficHeld == held) return;
  _trafficHeld = held;
  emit trafficHeldChanged();
}

VpnConnectionState VpnService::_idleState() const {
  return _trafficHeld ? VpnConnectionState::blocked : VpnConnectionState::disconnected;
}

void VpnService::_setTraffic(qint64 upload, qint64 download) {
  if (_uploadBytes == upload && _downloadBytes == download) return;
  _uploadBytes = upload;
  _downloadBytes = download;
  emit trafficChanged();
}

// --- Errors ---

void VpnService::_setError(const QString& message, bool updateState) {
  _setErrorMessage(_sanitize(message));
  // With traffic held there is no tunnel either way: the state says so, the text says why.
  if (updateState) {
    _setConnectionState(_trafficHeld ? VpnConnectionState::blocked : VpnConnectionState::error);
  }
}

void VpnService::_publish(const std::exception_ptr& error) {
  // The technical text goes to the log; the status line shows the user's message.
  logEvent("VpnService", QStringLiteral("operation failed: ") + _sanitize(errorDisplayText(error)));
  _setError(userMessages::connectionFailure(error));
}

QString VpnService::_sanitize(const QString& text) {
  return QString::fromStdString(sanitizeSecrets(toStd(text)));
}

// --- The core's status events ---

void VpnService::_onStatus(const corvane::VlessStatus& status) {
  // "CONNECTED", "VlessConnectionState.connected" and the like all name the same state.
  QString raw = QString::fromStdString(status.state);
  const qsizetype dot = raw.lastIndexOf(QLatin1Char('.'));
  const QString state = (dot >= 0 ? raw.mid(dot + 1) : raw).toLower();
  logEvent("VpnService", QStringLiteral("Vless raw status received: ") + state);

  // A stop in progress must not be undone by the core's periodic reports.
  if (_connectionState == VpnConnectionState::disconnecting &&
      state != QLatin1String("disconnected")) {
    return;
  }
  // The counters are shown beside the state; they start again with every start.
  _setTraffic(status.upload, status.download);
  if (state == QLatin1String("connected")) {
    // While reconnecting the attempts decide: a running core is not yet a tunnel that carries.
    if (isReconnecting()) return;
    _setConnectionState(VpnConnectionState::connected);
    _setErrorMessage(std::nullopt);
  } else if (state == QLatin1String("disconnected")) {
    // While a start is under way a "disconnected" report is the bridge's first report or
    // one left from an earlier core: the start's own reply says how the start ended.
    if (_startUnderWay && !_stopDuringStart) return;
    const bool coreEndedByItself =
        _connectionState == VpnConnectionState::connected && _stopsInFlight == 0;
    if (coreEndedByItself && _wantsConnection) {
      QCoro::Task<> cleanup = _stopAfterCoreEnded();  // runs on by itself
      _beginReconnect(VpnReconnectReason::coreEnded);
      return;
    }
    // The reports of the stops a reconnect makes change nothing: the attempts decide. The
    // user's stop ends in its own time, once the kill switch's hold is gone too.
    if (isReconnecting()) return;
    if (_connectionState == VpnConnectionState::disconnecting && _trafficHeld) return;
    _setConnectionState(_idleState());
    _setErrorMessage(std::nullopt);
    if (coreEndedByItself) {
      QCoro::Task<> cleanup = _stopAfterCoreEnded();  // runs on by itself
    }
  } else if (state == QLatin1String("connecting") || state == QLatin1String("initializing")) {
    if (!isReconnecting()) _setConnectionState(VpnConnectionState::connecting);
  } else if (state == QLatin1String("error") || state == QLatin1String("failed")) {
    _setError(userMessages::coreFailure());
  }
}

QCoro::Task<> VpnService::_stopAfterCoreEnded() {
  logEvent("VpnService", QStringLiteral("the core ended by itself; stopping the rest of it"));
  QPointer<VpnService> self(this);
  ++_stopsInFlight;
  // Only logged: nobody waits for this stop.
  QCoro::Task<> stopped = stopCoreLoggingFailure(
      self, _core.get(), QStringLiteral("stop after the core ended failed: "));
  co_await std::move(stopped);
  if (self) _endStop();
}

QCoro::Task<> VpnService::_untilBridgeSettled() {
  while (_initializing || _stopsInFlight > 0) {
    co_await qCoro(this, &VpnService::bridgeSettled);
  }
}

// --- Operations ---

QCoro::Task<> VpnService::initialize() {
  if (_initializing) {
    // Another caller is initialising: wait for it; whoever needs the core checks `_core`.
    QCoro::Task<> settled = _untilBridgeSettled();
    co_await std::move(settled);
    co_return;
  }
  if (_core) co_return;
  _setConnectionState(VpnConnectionState::initializing);
  _setErrorMessage(std::nullopt);
  _initializing = true;
  QCoro::Task<> starting = _startBridge();
  QCoro::Task<> started =
      afterFailure(std::move(starting), [this](const std::exception_ptr& error) {
        _initializing = false;
        _core.reset();  // a later call tries again
        _publish(error);
        emit bridgeSettled();
      });
  co_await std::move(started);
  _initializing = false;
  emit bridgeSettled();
}

QCoro::Task<> VpnService::_startBridge() {
  _core = std::make_unique<corvane::Corvane>(
      [this](const corvane::VlessStatus& status) { _onStatus(status); }, nullptr, _applicationId);
  QCoro::Task<> initialized = _core->initializeVless();
  co_await std::move(initialized);
  // A kill switch a run of the program that died left in place: the home screen offers to
  // connect or to let the traffic go.
  bool held = false;
  try {
    QCoro::Task<bool> asked = _core->isTrafficHeld();
    held = co_await std::move(asked);
  } catch (...) {
    logEvent("VpnService", QStringLiteral("whether traffic is held could not be told: ") +
                               errorDisplayText(std::current_exception()));
  }
  if (held)
    logEvent("VpnService", QStringLiteral("a kill switch left by an earlier run holds traffic"));
  _setTrafficHeld(held);
  _setConnectionState(_idleState());
  _setErrorMessage(std::nullopt);
}

QCoro::Task<> VpnService::connect() {
  if (!hasConfig()) {
    _setError(kNoConfigMessage);
    throw StateError(toStd(kNoConfigMessage));
  }
  if (_alreadyStarting()) co_return;
  _wantsConnection = true;
  bool startSent = false;
  QCoro::Task<> starting = _start(startSent);
  QCoro::Task<> started =
      afterFailure(std::move(starting), [this, &startSent](const std::exception_ptr& error) {
        _startUnderWay = false;
        // Only a tunnel that came up is brought back by itself; a first start that fails
        // is the user's to try again.
        _wantsConnection = false;
        // A start cut short by the user's own stop is no error to show; the caller still
        // hears it.
        if (!(startSent && _stopDuringStart)) _publish(error);
      });
  co_await std::move(started);
}

bool VpnService::_alreadyStarting() const {
  return _startUnderWay || _connectionState == VpnConnectionState::connected ||
         _connectionState == VpnConnectionState::connecting || isReconnecting();
}

QCoro::Task<> VpnService::_start(bool& startSent, bool retry) {
  QCoro::Task<> initialized = initialize();
  co_await std::move(initialized);
  if (!_core) throw StateError("سرویس VLESS آماده نشده است.");
  // Another connect that waited for the same initialisation may have started already; that
  // start is its own, so this one leaves the start flags alone. A reconnect attempt the user
  // stopped meanwhile makes no start.
  if (retry ? (_startUnderWay || !_wantsConnection) : _alreadyStarting()) co_return;
  if (!retry) _setConnectionState(VpnConnectionState::connecting);
  _setErrorMessage(std::nullopt);
  _setTraffic(0, 0);
  _startUnderWay = true;
  _stopDuringStart = false;
  // A stop still on its way (the user's, or the clean-up after a core ended) goes first:
  // the plug-in must not run it after this start.
  QCoro::Task<> settled = _untilBridgeSettled();
  co_await std::move(settled);
  if (_stopDuringStart) {
    _startUnderWay = false;
    co_return;
  }
  if (!_currentLink || _currentLink->trimmed().isEmpty()) {
    throw StateError("کانفیگ VLESS فعلی در حافظه پیدا نشد.");
  }
  auto link = corvane::Corvane::parse(toStd(*_currentLink));
  std::string config = link->getFullConfiguration();
  QString remark = remarkForCore(QString::fromStdString(link->remark()));
  _startedMode = _connectionMode;
  const bool proxyOnly = _startedMode == ConnectionMode::systemProxy;
  if (_killSwitch && !proxyOnly) {
    QCoro::Task<> held = _holdTraffic(serverAddressOf(*link).host, retry);
    co_await std::move(held);
    if (_stopDuringStart) {
      _startUnderWay = false;
      co_return;
    }
  }
  QCoro::Task<> started = _core->startVless(std::move(config), toStd(remark), proxyOnly);
  startSent = true;
  co_await std::move(started);
  if (retry && _reconnectReason == VpnReconnectReason::notCarrying && !_stopDuringStart) {
    QCoro::Task<> carries = _untilTheNewTunnelCarries();
    co_await std::move(carries);
  }
  // A stop asked for while the start was running wins: the core is being stopped, so the
  // finished start must not claim a connection.
  if (!_stopDuringStart) {
    _setConnectionState(VpnConnectionState::connected);
    _setErrorMessage(std::nullopt);
  }
  _startUnderWay = false;
}

QCoro::Task<> VpnService::_untilTheNewTunnelCarries() {
  // The old tunnel carried nothing, and a core that starts proves nothing about the server: the
  // new tunnel counts as connected once a request through it is answered. Otherwise the screen
  // would claim a working tunnel again after every restart while the server stays away.
  if (!_checks.probe) co_return;
  QPointer<VpnService> self(this);
  QCoro::Task<bool> probed = _tunnelAnswers();
  const bool answered = co_await std::move(probed);
  if (!self || answered || _stopDuringStart) co_return;
  ++_stopsInFlight;
  QCoro::Task<> stopped = stopCoreLoggingFailure(
      self, _core.get(), QStringLiteral("stop after a restart that carried nothing failed: "));
  co_await std::move(stopped);
  if (!self) co_return;
  _endStop();
  throw StateError("nothing came through the restarted tunnel");
}

QCoro::Task<> VpnService::disconnect() {
  _wantsConnection = false;
  _cancelReconnect();
  if (!_core) {
    _setConnectionState(VpnConnectionState::disconnected);
    _setErrorMessage(std::nullopt);
    co_return;
  }
  if (_connectionState == VpnConnectionState::disconnected && !_trafficHeld) co_return;
  if (_startUnderWay) _stopDuringStart = true;
  _setConnectionState(VpnConnectionState::disconnecting);
  _setErrorMessage(std::nullopt);
  ++_stopsInFlight;
  QCoro::Task<> stopping = _stopCore();
  QCoro::Task<> stopped =
      afterFailure(std::move(stopping), [this](const std::exception_ptr& error) {
        _endStop();
        _publish(error);
      });
  co_await std::move(stopped);
  _endStop();
}

QCoro::Task<> VpnService::_stopCore() {
  QCoro::Task<> stopped = _core->stopVless();
  co_await std::move(stopped);
  // A hold may be on its way up for a start this stop cut short: the release goes after it.
  if (_trafficHeld || _holdRequested) {
    QCoro::Task<> released = _releaseTraffic();
    co_await std::move(released);
  }
  _setConnectionState(VpnConnectionState::disconnected);
  _setErrorMessage(std::nullopt);
}

QCoro::Task<> VpnService::_holdTraffic(QString serverHost, bool retry) {
  // Looked up once per connect, now, while names still resolve outside the tunnel; an attempt
  // to bring the same server back reuses what was found.
  if (!retry || _heldServers.empty() || _heldServerName != toStd(serverHost)) {
    QCoro::Task<QStringList> servers = heldAddresses({serverHost}, kMaxHeldAddresses);
    const QStringList serverAddresses = co_await std::move(servers);
    if (serverAddresses.isEmpty()) throw CodedError(toStd(kServerNotFoundMessage));
    QCoro::Task<QStringList> services = heldAddresses(_killSwitchHosts, kMaxHeldAddresses);
    const QStringList serviceAddresses = co_await std::move(services);
    _heldServerName = toStd(serverHost);
    _heldServers.clear();
    _heldServices.clear();
    for (const QString& address : serverAddresses) _heldServers.push_back(toStd(address));
    for (const QString& address : serviceAddresses) _heldServices.push_back(toStd(address));
  }
  _holdRequested = true;
  try {
    QCoro::Task<> held = _core->holdTraffic(_heldServerName, _heldServers, _heldServices);
    co_await std::move(held);
  } catch (const std::exception& error) {
    // The user reads what to do; the reason (an exception of the native side) goes to the log.
    logEvent("VpnService", QStringLiteral("the kill switch's hold failed: ") +
                               QString::fromStdString(errorText(error)));
    throw CodedError(toStd(kHoldFailedMessage));
  }
  if (!_stopDuringStart) _setTrafficHeld(true);
}

QCoro::Task<> VpnService::_releaseTraffic() {
  QCoro::Task<> released = _core->releaseTraffic();
  co_await std::move(released);
  _holdRequested = false;
  _setTrafficHeld(false);
}

void VpnService::setKillSwitch(bool on) {
  if (_killSwitch == on) return;
  _killSwitch = on;
  // Turned off: a hold in place goes at once, whatever the connection does.
  if (!on && (_trafficHeld || _holdRequested) && _core) {
    QCoro::Task<> released = _releaseAfterSwitchOff();  // runs on by itself
  }
}

QCoro::Task<> VpnService::_releaseAfterSwitchOff() {
  QPointer<VpnService> self(this);
  try {
    QCoro::Task<> released = _releaseTraffic();
    co_await std::move(released);
  } catch (...) {
    if (self) {
      logEvent("VpnService", QStringLiteral("releasing the kill switch failed: ") +
                                 errorDisplayText(std::current_exception()));
    }
    co_return;
  }
  if (self && _connectionState == VpnConnectionState::blocked) {
    _setConnectionState(VpnConnectionState::disconnected);
    _setErrorMessage(std::nullopt);
  }
}

void VpnService::_endStop() {
  --_stopsInFlight;
  emit bridgeSettled();
}

// --- Reconnecting ---

QCoro::Task<> VpnService::reconnect(VpnReconnectReason reason) {
  if (!_wantsConnection || !_core) co_return;
  if (isReconnecting()) {
    // Already on it: the next attempt goes now rather than at the end of a long wait.
    if (!_startUnderWay) {
      _setReconnecting(reason);
      _reconnectAttempt = 0;
      _reconnectTimer.start(0);
    }
    co_return;
  }
  if (!isConnected()) co_return;
  logEvent("VpnService", QStringLiteral("reconnecting (") + toString(reason) + QLatin1Char(')'));
  _setReconnecting(reason);
  QPointer<VpnService> self(this);
  ++_stopsInFlight;
  // The attempt's start reports what matters; a failed stop is only logged.
  QCoro::Task<> stopped =
      stopCoreLoggingFailure(self, _core.get(), QStringLiteral("stop before a reconnect failed: "));
  co_await std::move(stopped);
  if (!self) co_return;
  _endStop();
  // The user's disconnect meanwhile has taken over, and its stop ends the state.
  if (!_wantsConnection || !isReconnecting()) co_return;
  if (reason == VpnReconnectReason::notCarrying && _checks.accountProblem && _provisionedDeviceId &&
      _provisionedSubscriptionId) {
    QString problem;
    try {
      QCoro::Task<QString> checked =
          _checks.accountProblem(*_provisionedDeviceId, *_provisionedSubscriptionId);
      problem = co_await std::move(checked);
    } catch (...) {
      // The backend out of reach says nothing about the account: the reconnect goes on.
      if (self) {
        logEvent("VpnService", QStringLiteral("the account check failed: ") +
                                   errorDisplayText(std::current_exception()));
      }
    }
    if (!self || !_wantsConnection || !isReconnecting()) co_return;
    if (!problem.isEmpty()) {
      _endForAccountProblem(problem);
      co_return;
    }
  }
  _reconnectAttempt = 0;
  _reconnectTimer.start(0);
}

QCoro::Task<bool> VpnService::_tunnelAnswers() {
  // A probe that fails in any way is a tunnel that does not answer.
  try {
    QCoro::Task<bool> probed = _checks.probe();
    co_return co_await std::move(probed);
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<> VpnService::checkTunnel() {
  if (!isConnected() || !_checks.probe || _checkingTunnel) co_return;
  QPointer<VpnService> self(this);
  _checkingTunnel = true;
  QCoro::Task<bool> probed = _tunnelAnswers();
  const bool answered = co_await std::move(probed);
  if (!self) co_return;
  _checkingTunnel = false;
  if (answered || !isConnected()) co_return;
  logEvent("VpnService", QStringLiteral("nothing came through the tunnel"));
  QCoro::Task<> reconnecting = reconnect(VpnReconnectReason::notCarrying);
  co_await std::move(reconnecting);
}

void VpnService::_endForAccountProblem(const QString& message) {
  logEvent("VpnService", QStringLiteral("the account can no longer connect: ") + message);
  _wantsConnection = false;
  _cancelReconnect();
  _clearRuntimeConfig();
  _setError(message);
}

void VpnService::_beginReconnect(VpnReconnectReason reason) {
  logEvent("VpnService", QStringLiteral("the tunnel went down; reconnecting (") + toString(reason) +
                             QLatin1Char(')'));
  _setReconnecting(reason);
  _reconnectAttempt = 0;
  _scheduleReconnect();
}

void VpnService::_setReconnecting(VpnReconnectReason reason) {
  _setErrorMessage(std::nullopt);
  if (isReconnecting()) {
    if (_reconnectReason == reason) return;
    _reconnectReason = reason;
    emit connectionStateChanged();
    return;
  }
  _reconnectReason = reason;
  _setConnectionState(VpnConnectionState::reconnecting);
}

void VpnService::_scheduleReconnect() { _reconnectTimer.start(reconnectDelay(_reconnectAttempt)); }

void VpnService::_cancelReconnect() {
  _reconnectTimer.stop();
  _reconnectAttempt = 0;
}

QCoro::Task<> VpnService::_attemptReconnect() {
  if (!_wantsConnection || !isReconnecting() || _startUnderWay) co_return;
  QPointer<VpnService> self(this);
  bool startSent = false;
  std::exception_ptr failure;
  try {
    QCoro::Task<> started = _start(startSent, /*retry=*/true);
    co_await std::move(started);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    if (isConnected()) {
      logEvent("VpnService", QStringLiteral("reconnected"));
      _reconnectAttempt = 0;
    }
    co_return;
  }
  _startUnderWay = false;
  // A disconnect during the attempt has ended it; its own stop sets the state.
  if (!_wantsConnection) co_return;
  ++_reconnectAttempt;
  logEvent("VpnService", QStringLiteral("reconnect attempt failed, next in %1 ms: ")
                                 .arg(reconnectDelay(_reconnectAttempt).count()) +
                             errorDisplayText(failure));
  _scheduleReconnect();
}

QCoro::Task<> VpnService::importConfig(QString link, std::optional<QString> deviceId,
                                       std::optional<QString> subscriptionId) {
  const QString trimmed = link.trimmed();
  if (trimmed.isEmpty()) throw FormatError("کانفیگ نمی‌تواند خالی باشد.");
  const QString device = deviceId.value_or(QString()).trimmed();
  const QString subscription = subscriptionId.value_or(QString()).trimmed();
  // A provisioned configuration is always the server's vless:// link.
  const bool provisioned = !device.isEmpty() || !subscription.isEmpty();
  if (provisioned ? !isVlessLink(trimmed) : !isImportableText(trimmed)) {
    throw FormatError(provisioned ? "فرمت کانفیگ معتبر نیست. لینک باید با vless:// شروع شود."
                                  : "فرمت کانفیگ معتبر نیست. لینک باید با vless://، vmess://، "
                                    "trojan://، ss://، socks://، hysteria2:// یا hy2:// شروع "
                                    "شود.");
  }
  if (device.isEmpty() != subscription.isEmpty()) {
    throw ArgumentError(
        "deviceId و subscriptionId برای کانفیگ Provisionشده باید هم‌زمان ارسال "
        "شوند.");
  }
  if (!device.isEmpty()) {
    validateDeviceId(toStd(device));
    validateSubscriptionId(toStd(subscription));
  }

  try {
    auto parsed = corvane::Corvane::parse(toStd(trimmed));
    // A whole document was checked by the library's validator when it was read; a link must
    // name its server.
    const ServerAddress server = serverAddressOf(*parsed);
    const bool document = !corvane::url::Corvane::isShareLink(toStd(trimmed));
    if (!document && (server.host.isEmpty() || server.port <= 0)) {
      throw FormatError("آدرس سرور یا پورت کانفیگ معتبر نیست.");
    }
    _setCurrentLink(trimmed);
    const QString remark = QString::fromStdString(parsed->remark()).trimmed();
    _setActiveRemark(
        remark.isEmpty() ? server.host + QLatin1Char(':') + QString::number(server.port) : remark);
    if (device.isEmpty()) {
      _provisionedDeviceId.reset();
      _provisionedSubscriptionId.reset();
    } else {
      _provisionedDeviceId = device;
      _provisionedSubscriptionId = subscription;
    }
    // The state stays: a new link while connected is used by the next start.
    _setErrorMessage(std::nullopt);
  } catch (...) {
    // Nothing here is awaited, so the failure is handled in the catch block itself.
    _clearRuntimeConfig();
    _setError(QStringLiteral("کانفیگ VLESS نامعتبر است: ") +
                  _sanitize(errorDisplayText(std::current_exception())),
              /*updateState=*/false);
    logEvent("VpnService", QStringLiteral("import failed: ") + *_errorMessage);
    throw;
  }
  co_return;
}

QCoro::Task<QString> VpnService::provisionAndImport(QString deviceId, QString deviceName,
                                                    QString subscriptionId) {
  if (!_provisionRepository) {
    _setError(kNoRepositoryMessage);
    throw StateError(toStd(kNoRepositoryMessage));
  }
  QCoro::Task<QString> provisioning =
      _provision(deviceId.trimmed(), deviceName.trimmed(), subscriptionId.trimmed());
  QCoro::Task<QString> provisioned = afterFailure(
      std::move(provisioning), [this](const std::exception_ptr& error) { _publish(error); });
  co_return co_await std::move(provisioned);
}

QCoro::Task<QString> VpnService::_provision(QString device, QString name, QString subscription) {
  validateDeviceId(toStd(device));
  validateSubscriptionId(toStd(subscription));
  // Kept alive for the call even if the home screen replaces the client meanwhile.
  std::shared_ptr<VpnProvisionRepository> repository = _provisionRepository;
  QCoro::Task<Json> request = repository->getOrCreateDevice(
      toStd(device), name.isEmpty() ? std::string("Tesmir Windows") : toStd(name),
      toStd(subscription));
  const Json response = co_await std::move(request);
  auto config = response.is_object() ? response.find("config") : response.end();
  if (!response.is_object() || config == response.end() || !config->is_object()) {
    throw StateError("پاسخ Function فاقد فیلد map به نام config است.");
  }
  const QString link = configUri(*config);
  if (link.isEmpty()) throw StateError("لینک VLESS در پاسخ Function خالی است.");
  if (!isVlessLink(link)) throw StateError("سرور یک لینک VLESS معتبر برنگرداند.");

  if (hasConfig() &&
      (_provisionedDeviceId != device || _provisionedSubscriptionId != subscription)) {
    if (isActive()) {
      QCoro::Task<> stopped = disconnect();
      co_await std::move(stopped);
    }
    _clearRuntimeConfig();
  }
  QCoro::Task<> imported = importConfig(link, device, subscription);
  co_await std::move(imported);
  co_return link;
}

QCoro::Task<> VpnService::restoreProvisionedConfig(QString deviceId, QString deviceName,
                                                   QString subscriptionId) {
  if (!hasConfig()) {
    QCoro::Task<QString> provisioned =
        provisionAndImport(std::move(deviceId), std::move(deviceName), std::move(subscriptionId));
    co_await std::move(provisioned);
  }
}

QCoro::Task<> VpnService::revokeProvisionedDevice(QString deviceId, QString subscriptionId) {
  if (!_provisionRepository) {
    _setError(kNoRepositoryMessage);
    throw StateError(toStd(kNoRepositoryMessage));
  }
  QCoro::Task<> revoking = _revoke(deviceId.trimmed(), subscriptionId.trimmed());
  QCoro::Task<> revoked = afterFailure(
      std::move(revoking), [this](const std::exception_ptr& error) { _publish(error); });
  co_await std::move(revoked);
}

QCoro::Task<> VpnService::_revoke(QString device, QString subscription) {
  validateDeviceId(toStd(device));
  validateSubscriptionId(toStd(subscription));
  std::shared_ptr<VpnProvisionRepository> repository = _provisionRepository;
  QCoro::Task<Json> revoked = repository->revokeDevice(toStd(device), toStd(subscription));
  co_await std::move(revoked);
  if (_provisionedDeviceId == device && _provisionedSubscriptionId == subscription) {
    QCoro::Task<> removed = removeConfig();
    co_await std::move(removed);
  }
}

QCoro::Task<> VpnService::removeConfig() {
  if (isActive()) {
    QCoro::Task<> stopped = disconnect();
    co_await std::move(stopped);
  }
  _clearRuntimeConfig();
  if (_connectionState == VpnConnectionState::error) {
    _setConnectionState(VpnConnectionState::disconnected);
  }
}

void VpnService::_clearRuntimeConfig() {
  _setCurrentLink(std::nullopt);
  _provisionedDeviceId.reset();
  _provisionedSubscriptionId.reset();
  _setActiveRemark(std::nullopt);
  _setErrorMessage(std::nullopt);
}

QCoro::Task<> VpnService::clearUserVpnRuntimeState() {
  _wantsConnection = false;
  _cancelReconnect();
  if (isActive() || _trafficHeld) {
    try {
      QCoro::Task<> stopped = disconnect();
      co_await std::move(stopped);
    } catch (...) {
      logEvent("VpnService",
               QStringLiteral("Disconnect during user cleanup had non-fatal error: ") +
                   errorDisplayText(std::current_exception()));
    }
  }
  _clearRuntimeConfig();
  _setConnectionState(VpnConnectionState::disconnected);
  _setErrorMessage(std::nullopt);
  logEvent("VpnService", QStringLiteral("User runtime state successfully cleared."));
}

void VpnService::shutdown() { _core.reset(); }

}  // namespace tesmir
