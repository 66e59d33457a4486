/*
 * Turns the controller's view of the tunnel (state, whether a configuration exists, its remark,
 * the error text, why it is reconnecting and the traffic counters) into every text, label,
 * animation and flag the home screen shows. describeHomeStatus is a pure function from
 * HomeStatusInput to HomeStatus. It first derives a few groupings of the state (working,
 * reconnecting, moving, blocked, error) and then picks each field from them in a fixed order.
 * stateText and reconnectBadge supply per-state wording, and formatBytes renders the counters.
 */
#include "pages/home_status.h"

namespace tesmir::pages {
namespace {

using State = VpnConnectionState;

// Status-line wording per state; describeHomeStatus replaces it with the controller's error text
// in error or blocked when that text is non-empty.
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
    case State::reconnecting:
      return QStringLiteral("در حال اتصال دوباره");
    case State::blocked:
      return QStringLiteral("اینترنت بسته است");
  }
  // Reached only for a value outside the listed enumerators, giving an empty status line.
  return {};
}

// The badge while the tunnel is being brought back: what happened, in a few words.
QString reconnectBadge(VpnReconnectReason reason) {
  using Reason = VpnReconnectReason;
  // Reason::none and any unlisted value fall through to the generic line after the switch.
  switch (reason) {
    case Reason::coreEnded:
      return QStringLiteral("اتصال قطع شد؛ در حال برقراری دوباره");
    case Reason::notCarrying:
      return QStringLiteral("ترافیکی عبور نمی\u200cکند؛ در حال برقراری دوباره");
    case Reason::networkChanged:
      return QStringLiteral("شبکه عوض شد؛ در حال برقراری دوباره");
    case Reason::resumed:
      return QStringLiteral("پس از بیداری سیستم، در حال برقراری دوباره");
    case Reason::none:
      break;
  }
  return QStringLiteral("در حال برقراری دوباره اتصال");
}

}  // namespace

// Values below 1024 print as bytes, with negatives clamped to "0 B". Larger ones are divided by
// 1024 per unit step, with two decimals below 10 and one otherwise. Example: 3,350,528 gives 3272
// KB, then 3.195 MB, printed "3.20 MB"; 50,331,648 gives "48.0 MB".
QString formatBytes(qint64 bytes) {
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  if (bytes < 1024) return QString::number(qMax<qint64>(bytes, 0)) + QStringLiteral(" B");
  double value = static_cast<double>(bytes);
  int unit = -1;
  // unit starts at -1 because bytes >= 1024 guarantees at least one division, so the first step
  // lands on KB. The unit < 3 cap stops at TB, beyond which the number simply grows.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  return QString::number(value, 'f', value < 10 ? 2 : 1) + QLatin1Char(' ') +
         QLatin1String(kUnits[unit]);
}

HomeStatus describeHomeStatus(const HomeStatusInput& input) {
  const State state = input.state;
  HomeStatus s;
  s.state = state;
  s.connected = state == State::connected;
  s.working =
      state == State::initializing || state == State::connecting || state == State::disconnecting;
  // Reconnecting looks like work in progress (amber, the looping animation), but the button
  // stays pressable: it is the way to disconnect.
  const bool reconnecting = state == State::reconnecting;
  // Reconnecting shares the looping loading animation with the working states, but not the "please
  // wait" hint or label.
  const bool moving = s.working || reconnecting;
  s.hasConfig = input.hasConfig;
  s.blocked = state == State::blocked;
  const bool error = state == State::error;

  // Status line: the controller's error text while in error (or blocked by one), else the
  // state's own text.
  s.statusText =
      (error || s.blocked) && !input.errorMessage.isEmpty() ? input.errorMessage : stateText(state);

  s.pillText = input.hasConfig ? QStringLiteral("کانفیگ فعال") : QStringLiteral("بدون کانفیگ");

  if (input.hasConfig) {
    s.configTitle =
        input.activeRemark.isEmpty() ? QStringLiteral("کانفیگ بدون نام") : input.activeRemark;
    s.configSubtitle = QStringLiteral("برای مشاهده یا تغییر کانفیگ، لمس کن");
  } else {
    s.configTitle = QStringLiteral("کانفیگ وارد نشده");
    s.configSubtitle = QStringLiteral("برای Import کردن کانفیگ، اینجا را لمس کن");
  }

  // The working states are not singled out here, so a connect in progress still shows the
  // config-based hint.
  s.hint = s.connected || reconnecting ? QStringLiteral("برای قطع اتصال، دکمه را لمس کن")
           : input.hasConfig ? QStringLiteral("برای اتصال، دکمه را لمس کن")
                             : QStringLiteral("برای دریافت و اتصال خودکار، دکمه را لمس کن");

  // Checked in this order: connected, reconnecting, working, blocked, error, then the idle text.
  if (s.connected) {
    s.badgeText = QStringLiteral("ارتباط شما رمزنگاری شده است");
  } else if (reconnecting) {
    s.badgeText = reconnectBadge(input.reconnectReason);
  } else if (s.working) {
    s.badgeText = QStringLiteral("در حال تغییر وضعیت اتصال");
  } else if (s.blocked) {
    s.badgeText = QStringLiteral("ترافیک بیرون از وی‌پی‌ان بسته است");
  } else if (error) {
    s.badgeText = QStringLiteral("اتصال ناموفق بود");
  } else {
    s.badgeText = QStringLiteral("اتصال امن غیرفعال است");
  }

  s.emblemLabel = s.connected ? QStringLiteral("وضعیت وی‌پی‌ان: متصل")
                  : reconnecting ? QStringLiteral("وضعیت وی‌پی‌ان: در حال اتصال دوباره")
                  : s.working ? QStringLiteral("وضعیت وی‌پی‌ان: در حال تغییر اتصال")
                  : error ? QStringLiteral("وضعیت وی‌پی‌ان: خطا در اتصال")
                  : s.blocked ? QStringLiteral("وضعیت وی‌پی‌ان: اینترنت بسته است")
                          : QStringLiteral("وضعیت وی‌پی‌ان: قطع");
  // Error and blocked fall to the last branch, offering a touch to connect.
  s.emblemHint = s.connected || reconnecting ? QStringLiteral("برای قطع اتصال لمس کنید")
                 : s.working                 ? QStringLiteral("لطفاً صبر کنید")
                             : QStringLiteral("برای اتصال لمس کنید");

  // Paths are relative; the view resolves them.
  s.buttonAnimation = moving        ? QStringLiteral("assets/animations/loading.json")
                      : s.connected ? QStringLiteral("assets/animations/OK_ON.json")
                                    : QStringLiteral("assets/animations/Cancel_ON.json");
  // Only the loading animation loops; OK_ON and Cancel_ON play through.
  s.buttonLoops = moving;
  s.buttonLabel = s.connected || reconnecting ? QStringLiteral("قطع اتصال وی‌پی‌ان")
                  : s.working ? QStringLiteral("در حال انجام عملیات وی‌پی‌ان")
                              : QStringLiteral("اتصال وی‌پی‌ان");

  // Traffic text is filled only while connected; in every other state it keeps HomeStatus's
  // default.
  if (s.connected) {
    s.trafficText = QStringLiteral("↓ ") + formatBytes(input.downloadBytes) +
                    QStringLiteral("   ↑ ") + formatBytes(input.uploadBytes);
  }
  return s;
}

}  // namespace tesmir::pages
