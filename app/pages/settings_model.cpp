/*
 * Backs the settings page's QML properties for connection mode, connect at start, kill switch and
 * start with the system. Mode and kill switch live in _settings, which is loaded from the store at
 * construction; each setter writes the whole struct back and hands the value to the VPN service.
 * Start with the system mirrors the autostart object and is re-read after every attempted change.
 * applyStoredConnectionSettings gives the controller the stored values at program start without
 * any page.
 */
#include "pages/settings_model.h"

#include <QCoreApplication>

#include "services/connect_at_start.h"
#include "services/preferences_store.h"
#include "ui/message_bars.h"

namespace tesmir::pages {

// Delegates to the full constructor with the current UI services, the process-wide VPN service,
// the shared preferences and an autostart entry for this executable's path.
SettingsModel::SettingsModel(QObject* parent)
    : SettingsModel(ui::UiServices::current(), &VpnService::instance(), &sharedPreferences(),
                    desktop::makeSystemAutostart(QCoreApplication::applicationFilePath()), parent) {
}

SettingsModel::SettingsModel(ui::UiServices ui, VpnService* controller, QSettings* store,
                             std::shared_ptr<desktop::Autostart> autostart, QObject* parent)
    : QObject(parent),
      _ui(std::move(ui)),
      _vpn(controller),
      _store(store),
      _autostart(std::move(autostart)),
      _settings(loadConnectionSettings(*store)),
      _startWithSystem(_autostart->isEnabled()) {
  // Connection state changes re-emit modeChanged, so QML re-reads modeChangeWaits.
  QObject::connect(_vpn, &VpnService::connectionStateChanged, this, &SettingsModel::modeChanged);
}

SettingsModel::~SettingsModel() = default;

bool SettingsModel::proxyMode() const { return _settings.mode == ConnectionMode::systemProxy; }

void SettingsModel::setProxyMode(bool proxy) {
  const ConnectionMode mode = proxy ? ConnectionMode::systemProxy : ConnectionMode::tunnel;
  if (_settings.mode == mode) return;
  // The running connection keeps its mode; the next start takes the new one.
  _settings.mode = mode;
  saveConnectionSettings(*_store, _settings);
  _vpn->setConnectionMode(mode);
  emit modeChanged();
}

bool SettingsModel::modeChangeWaits() const {
  // For example, connected in system proxy mode and then switched to tunnel gives true until the
  // connection stops.
  return (_vpn->isConnected() || _vpn->isBusy()) && _vpn->startedMode() != _settings.mode;
}

bool SettingsModel::connectAtStart() const { return tesmir::connectAtStart(*_store); }

void SettingsModel::setConnectAtStart(bool on) {
  if (connectAtStart() == on) return;
  tesmir::setConnectAtStart(*_store, on);
  // QSettings::sync writes the change to permanent storage now rather than later.
  _store->sync();
  emit connectAtStartChanged();
}

void SettingsModel::setKillSwitch(bool on) {
  if (_settings.killSwitch == on) return;
  _settings.killSwitch = on;
  saveConnectionSettings(*_store, _settings);
  // From the next connect on; turned off, a hold in place goes at once.
  _vpn->setKillSwitch(on);
  emit killSwitchChanged();
}

void SettingsModel::setStartWithSystem(bool on) {
  if (_startWithSystem == on) return;
  // On failure an error bar shows, yet the signal below still fires, so the switch returns to the
  // re-read state.
  if (!_autostart->setEnabled(on)) {
    _showError(on ? QStringLiteral("اجرا با روشن شدن سیستم فعال نشد.")
                  : QStringLiteral("اجرا با روشن شدن سیستم غیرفعال نشد."));
  }
  // What the system really has, whether the change went through or not.
  _startWithSystem = _autostart->isEnabled();
  emit startWithSystemChanged();
}

void SettingsModel::back() { _ui.navigator->pop(); }

void SettingsModel::_showError(const QString& message) {
  _ui.snackBars->show(ui::errorBar(message));
}

void applyStoredConnectionSettings(VpnService& controller, const QSettings& store) {
  const ConnectionSettings settings = loadConnectionSettings(store);
  controller.setConnectionMode(settings.mode);
  controller.setKillSwitch(settings.killSwitch);
}

}  // namespace tesmir::pages
