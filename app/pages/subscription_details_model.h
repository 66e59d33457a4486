#pragma once

// The profile page's details sheet for one subscription: its usage, then the primary server
// configuration and, when there is a usable one, the devices of the subscription with the VLESS
// link of each, which the user can copy.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/user_profile_data.h"
#include "models/vpn_config.h"
#include "models/vpn_device.h"
#include "pages/profile_page_services.h"
#include "ui/ui_services.h"
#include "ui/view_states.h"

namespace tesmir::pages {

class SubscriptionDetailsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the profile page")
  Q_PROPERTY(QString status READ status CONSTANT)
  Q_PROPERTY(tesmir::ui::ViewState::Tone statusTone READ statusTone CONSTANT)
  Q_PROPERTY(QString subscriptionId READ subscriptionId CONSTANT)
  Q_PROPERTY(QString usage READ usage CONSTANT)
  Q_PROPERTY(QString percent READ percent CONSTANT)
  Q_PROPERTY(tesmir::ui::ViewState::Tone percentTone READ percentTone CONSTANT)
  Q_PROPERTY(double fraction READ fraction CONSTANT)
  Q_PROPERTY(bool barIsRed READ barIsRed CONSTANT)

  Q_PROPERTY(bool configLoading READ configLoading NOTIFY changed)
  // No usable server configuration: the warning instead of the device list.
  Q_PROPERTY(bool configMissing READ configMissing NOTIFY changed)
  Q_PROPERTY(bool devicesLoading READ devicesLoading NOTIFY changed)
  // Empty unless the device list failed.
  Q_PROPERTY(QString devicesError READ devicesError NOTIFY changed)
  // One map per device: name, idText, active, link.
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)

 public:
  SubscriptionDetailsModel(ui::UiServices ui, std::shared_ptr<ProfilePageServices> services,
                           UserSubscriptionItem item, QObject* parent = nullptr);

  QString status() const;
  ui::Tone statusTone() const;
  QString subscriptionId() const { return QString::fromStdString(_item.id); }
  QString usage() const;
  QString percent() const;
  ui::Tone percentTone() const;
  double fraction() const { return _item.usagePercent(); }
  bool barIsRed() const { return fraction() > 0.9; }

  bool configLoading() const { return _configLoading; }
  bool configMissing() const { return !_configLoading && !_config; }
  bool devicesLoading() const { return _devicesLoading; }
  QString devicesError() const { return _devicesError; }
  QVariantList devices() const;

  // Loads the primary server configuration, then the devices.
  QCoro::Task<> load();
  // The copy button of a device card.
  Q_INVOKABLE void copyLink(int index);

 signals:
  void changed();

 private:
  QString _linkOf(const VpnDevice& device) const;

  ui::UiServices _ui;
  std::shared_ptr<ProfilePageServices> _services;
  UserSubscriptionItem _item;
  bool _configLoading = true;
  std::optional<VpnConfig> _config;
  bool _devicesLoading = false;
  QString _devicesError;
  std::vector<VpnDevice> _devices;
};

}  // namespace tesmir::pages
