#pragma once

// The settings page: how the program connects (the tunnel or the system proxy), connect at start,
// the kill switch, start with the system, and the diagnostics. The connection mode is kept in the
// application's settings store and handed to the connection controller, which uses it from the next
// start on; start with the system is the operating system's own entry.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>

#include "desktop/autostart.h"
#include "services/vpn_service.h"
#include "ui/ui_services.h"

namespace tesmir::pages {

class SettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool proxyMode READ proxyMode WRITE setProxyMode NOTIFY modeChanged)
  Q_PROPERTY(bool connectAtStart READ connectAtStart WRITE setConnectAtStart NOTIFY
                 connectAtStartChanged)
  Q_PROPERTY(bool killSwitch READ killSwitch WRITE setKillSwitch NOTIFY killSwitchChanged)
  Q_PROPERTY(bool startWithSystem READ startWithSystem WRITE setStartWithSystem NOTIFY
                 startWithSystemChanged)
  // Shown while a connection runs: a new mode applies from the next connection.
  Q_PROPERTY(bool modeChangeWaits READ modeChangeWaits NOTIFY modeChanged)

 public:
  explicit SettingsModel(QObject* parent = nullptr);
  SettingsModel(ui::UiServices ui, VpnService* controller, QSettings* store,
                std::shared_ptr<desktop::Autostart> autostart, QObject* parent = nullptr);
  ~SettingsModel() override;

  bool proxyMode() const;
  void setProxyMode(bool proxy);
  bool connectAtStart() const;
  void setConnectAtStart(bool on);
  bool killSwitch() const { return _settings.killSwitch; }
  void setKillSwitch(bool on);
  bool startWithSystem() const { return _startWithSystem; }
  void setStartWithSystem(bool on);
  bool modeChangeWaits() const;

  Q_INVOKABLE void back();

 signals:
  void modeChanged();
  void connectAtStartChanged();
  void killSwitchChanged();
  void startWithSystemChanged();

 private:
  void _showError(const QString& message);

  ui::UiServices _ui;
  VpnService* _vpn;
  QSettings* _store;
  std::shared_ptr<desktop::Autostart> _autostart;
  ConnectionSettings _settings;
  bool _startWithSystem = false;
};

// The mode and the kill switch the controller starts with at program start: the user's last.
void applyStoredConnectionSettings(VpnService& controller, const QSettings& store);

}  // namespace tesmir::pages
