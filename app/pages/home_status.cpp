#include "pages/home_status.h"

namespace tesmir::pages {
namespace {

using State = VpnConnectionState;

QString stateText(State state) {
  switch (state) {
    case State::initializing:
      return QStringLiteral("در حال آماده‌سازی");
    case State::disconnected:
      return QStringLiteral("اتصال برقرار نیست");
    case State::connecting:
      return QStringLiteral("در حال اتصال");
    case State::connected:
      return QStringLiteral("متصل و ایمن");
    case State::disconnecting:
      return QStringLiteral("در حال قطع اتصال");
    case State::error:
      return QStringLiteral("خطا در اتصال");
  }
  return {};
}

}  // namespace

QString formatBytes(qint64 bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return QString::number(qMax<qint64>(bytes, 0)) + QStringLiteral(" B");
  double value = static_cast<double>(bytes);
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return QString::number(value, 'f', value < 10 ? 2 : 1) + QLatin1Char(' ') +
         QLatin1String(kUnits[unit]);
}

HomeStatus describeHomeStatus(const HomeStatusInput& input) {
  using namespace homeColors;
  const State state = input.state;
  HomeStatus s;
  s.connected = state == State::connected;
  s.working =
      state == State::initializing || state == State::connecting || state == State::disconnecting;
  s.hasConfig = input.hasConfig;
  const bool error = state == State::error;

  // Status line: the controller's error text while in error, else the state's own text.
  s.statusText = error && !input.errorMessage.isEmpty() ? input.errorMessage : stateText(state);
  s.statusColor = s.connected ? kGreen : s.working ? kAmber : error ? kRed : kDimmedWhite;

  s.pillText = input.hasConfig ? QStringLiteral("کانفیگ فعال") : QStringLiteral("بدون کانفیگ");
  s.pillColor = input.hasConfig ? kGreen : kAmber;

  if (input.hasConfig) {
    s.configTitle =
        input.activeRemark.isEmpty() ? QStringLiteral("کانفیگ بدون نام") : input.activeRemark;
    s.configSubtitle = QStringLiteral("برای مشاهده یا تغییر کانفیگ، لمس کن");
  } else {
    s.configTitle = QStringLiteral("کانفیگ وارد نشده");
    s.configSubtitle = QStringLiteral("برای Import کردن کانفیگ، اینجا را لمس کن");
  }

  s.hint = s.connected ? QStringLiteral("برای قطع اتصال، دکمه را لمس کن")
           : input.hasConfig ? QStringLiteral("برای اتصال، دکمه را لمس کن")
                             : QStringLiteral("برای دریافت و اتصال خودکار، دکمه را لمس کن");

  if (s.connected) {
    s.badgeText = QStringLiteral("ارتباط شما رمزنگاری شده است");
    s.badgeIcon = QStringLiteral("lock");
    s.badgeColor = kGreen;
  } else if (s.working) {
    s.badgeText = QStringLiteral("در حال تغییر وضعیت اتصال");
    s.badgeIcon = QStringLiteral("sync");
    s.badgeColor = kAmber;
  } else if (error) {
    s.badgeText = QStringLiteral("اتصال ناموفق بود");
    s.badgeIcon = QStringLiteral("error");
    s.badgeColor = kRed;
  } else {
    s.badgeText = QStringLiteral("اتصال امن غیرفعال است");
    s.badgeIcon = QStringLiteral("lock_open");
    s.badgeColor = kDimmedWhite;
  }

  s.emblemColor = s.connected ? kGreen : s.working ? kAmber : kRed;
  s.emblemBadgeIcon = s.connected ? QStringLiteral("check")
                      : s.working ? QStringLiteral("sync")
                                  : QStringLiteral("close");
  s.emblemLabel = s.connected ? QStringLiteral("وضعیت وی‌پی‌ان: متصل")
                  : s.working ? QStringLiteral("وضعیت وی‌پی‌ان: در حال تغییر اتصال")
                  : error ? QStringLiteral("وضعیت وی‌پی‌ان: خطا در اتصال")
                          : QStringLiteral("وضعیت وی‌پی‌ان: قطع");
  s.emblemHint = s.working     ? QStringLiteral("لطفاً صبر کنید")
                 : s.connected ? QStringLiteral("برای قطع اتصال لمس کنید")
                               : QStringLiteral("برای اتصال لمس کنید");

  s.buttonAnimation = s.working     ? QStringLiteral("assets/animations/loading.json")
                      : s.connected ? QStringLiteral("assets/animations/OK_ON.json")
                                    : QStringLiteral("assets/animations/Cancel_ON.json");
  s.buttonLoops = s.working;
  s.buttonFallbackColor = s.connected ? QColor::fromRgba(0xFF00E676) : QColor::fromRgba(0xFF2A2D39);
  s.buttonFallbackIcon = s.working     ? QStringLiteral("sync")
                         : s.connected ? QStringLiteral("check")
                                       : QStringLiteral("power_settings_new");
  s.buttonLabel = s.working     ? QStringLiteral("در حال انجام عملیات وی‌پی‌ان")
                  : s.connected ? QStringLiteral("قطع اتصال وی‌پی‌ان")
                                : QStringLiteral("اتصال وی‌پی‌ان");

  if (s.connected) {
    s.trafficText = QStringLiteral("↓ ") + formatBytes(input.downloadBytes) +
                    QStringLiteral("   ↑ ") + formatBytes(input.uploadBytes);
  }
  return s;
}

}  // namespace tesmir::pages
