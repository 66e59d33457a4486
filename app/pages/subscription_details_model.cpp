/*
 * Holds one subscription's details for a sheet. Status and usage come from the fixed item and
 * never change. The server configuration and device list arrive only through load(), which the
 * caller must start. load first asks for the primary config and keeps it only if usable; it
 * fetches devices only then, emitting changed() after each stage. devices() builds one map per
 * device, with a VLESS link only while a config is held, and copyLink puts that link on the
 * clipboard and confirms it with a snack bar.
 */
#include "pages/subscription_details_model.h"

#include <QPointer>

#include "backend/app_error.h"
#include "pages/display_formats.h"
#include "pages/page_tones.h"
#include "pages/profile_model.h"

namespace tesmir::pages {

namespace {}  // namespace

SubscriptionDetailsModel::SubscriptionDetailsModel(ui::UiServices ui,
                                                   std::shared_ptr<ProfilePageServices> services,
                                                   UserSubscriptionItem item, QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _services(std::move(services)), _item(std::move(item)) {}

QString SubscriptionDetailsModel::status() const {
  return ProfileModel::statusWord(_item.status).text;
}

ui::Tone SubscriptionDetailsModel::statusTone() const {
  return ProfileModel::statusWord(_item.status).tone;
}

QString SubscriptionDetailsModel::usage() const {
  // One isolate for "47.0 GB / 50.0 GB": the slash stays between the two amounts.
  return QStringLiteral("مصرف: ") +
         leftToRight(formatBytesOneDecimal(_item.usedBytes) + QStringLiteral(" / ") +
                     formatBytesOneDecimal(_item.trafficBytes));
}

// fraction() is a 0–1 share: 47 GiB of 50 GiB gives 0.94, shown as "94.0%".
QString SubscriptionDetailsModel::percent() const {
  return QString::number(fraction() * 100, 'f', 1) + QLatin1Char('%');
}

ui::Tone SubscriptionDetailsModel::percentTone() const {
  // Same 0.9 threshold as barIsRed.
  return fraction() > 0.9 ? ui::Tone::warning : ui::Tone::plain;
}

QString SubscriptionDetailsModel::_linkOf(const VpnDevice& device) const {
  return _config ? toQString(device.buildVlessUrl(*_config)) : QString();
}

QVariantList SubscriptionDetailsModel::devices() const {
  QVariantList cards;
  for (const VpnDevice& device : _devices) {
    const QString name = toQString(device.deviceName);
    cards.append(QVariantMap{
        {QStringLiteral("name"), name.isEmpty() ? QStringLiteral("دستگاه بدون نام") : name},
        {QStringLiteral("idText"), QStringLiteral("ID: ") + toQString(device.deviceId)},
        {QStringLiteral("active"), device.isCurrentlyActive()},
        {QStringLiteral("link"), _linkOf(device)},
    });
  }
  return cards;
}

QCoro::Task<> SubscriptionDetailsModel::load() {
  // The model can be deleted while load is suspended; self then reads null, so every resume checks
  // it before touching members.
  QPointer<SubscriptionDetailsModel> self(this);
  // This local copy keeps the services alive across suspensions even if the model and its
  // _services go.
  std::shared_ptr<ProfilePageServices> services = _services;
  std::optional<VpnConfig> config = co_await services->getPrimaryConfig();
  if (!self) co_return;
  _config = config && config->isUsable() ? config : std::nullopt;
  _configLoading = false;
  // Devices load only with a usable config; without one, configMissing turns true.
  _devicesLoading = _config.has_value();
  emit changed();
  if (!_config) co_return;  // the warning; no device list is asked for
  try {
    std::vector<VpnDevice> devices = co_await services->getDevicesBySubscriptionId(_item.id);
    if (!self) co_return;
    _devices = std::move(devices);
  } catch (const std::exception& error) {
    if (!self) co_return;
    // A failed fetch keeps _devices unchanged and shows this text; loading still ends below.
    _devicesError = QStringLiteral("خطا در دریافت لیست دستگاه‌ها: ") + toQString(errorText(error));
  }
  _devicesLoading = false;
  emit changed();
}

void SubscriptionDetailsModel::copyLink(int index) {
  // Indices outside the device list are ignored.
  if (index < 0 || index >= static_cast<int>(_devices.size())) return;
  const VpnDevice& device = _devices[static_cast<std::size_t>(index)];
  const QString link = _linkOf(device);
  ui::SnackBar bar;
  bar.floating = true;
  // Without a link nothing is copied; a timed error bar shows instead.
  if (link.isEmpty()) {
    bar.text = QStringLiteral("لینک اتصال برای این دستگاه قابل تولید نیست.");
    bar.kind = ui::ViewState::Message::error;
    bar.durationMs = 4000;
  } else {
    _ui.clipboard->setText(link);
    const QString name = toQString(device.deviceName);
    bar.text = QStringLiteral("لینک VLESS دستگاه «") +
               (name.isEmpty() ? QStringLiteral("بدون نام") : name) + QStringLiteral("» کپی شد.");
    bar.kind = ui::ViewState::Message::success;
    bar.actionText = QStringLiteral("باشه");
    bar.durationMs = 0;  // until the user presses its action
  }
  _ui.snackBars->show(bar);
}

}  // namespace tesmir::pages
