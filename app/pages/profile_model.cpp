/*
 * Backs the profile page: it fetches the user's profile through ProfilePageServices and turns it
 * into header text and per-subscription card maps, which QML reads through properties that all
 * notify on profileChanged. Loads run as coroutines numbered by _loadGeneration, so only the
 * newest result lands. Each coroutine holds a QPointer to the model and its own copies of the
 * shared services, so it can finish, or quit, after the model is gone. Tapping a card opens a
 * bottom sheet with a SubscriptionDetailsModel parented to this model. Sign-out asks for
 * confirmation, clears the connection, logs out and replaces the navigation stack with the login
 * route.
 */
#include "pages/profile_model.h"

#include <QPointer>
#include <QUrl>

#include <cmath>

#include "backend/app_error.h"
#include "backend/debug_log.h"
#include "pages/display_formats.h"
#include "pages/page_tones.h"
#include "pages/property_setter.h"
#include "pages/subscription_details_model.h"

namespace tesmir::pages {

namespace {}  // namespace

ProfileModel::ProfileModel(QObject* parent)
    : ProfileModel(ui::UiServices::current(), ProfilePageServices::create(), parent) {}

ProfileModel::ProfileModel(ui::UiServices ui, std::shared_ptr<ProfilePageServices> services,
                           QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _services(std::move(services)) {}

// Statuses are compared after lowercasing, so "EXPIRED" matches "expired". The muted fallback
// keeps the server's own spelling: "pending" stays "pending".
ProfileModel::StatusWord ProfileModel::statusWord(const std::string& status) {
  const QString lower = toQString(status).toLower();
  if (lower == QLatin1String("active")) return {QStringLiteral("فعال"), ui::Tone::positive};
  if (lower == QLatin1String("expired")) {
    return {QStringLiteral("منقضی شده"), ui::Tone::danger};
  }
  if (lower == QLatin1String("quota_exceeded")) {
    return {QStringLiteral("حجم تمام شده"), ui::Tone::warning};
  }
  return {toQString(status), ui::Tone::muted};
}

QVariantMap ProfileModel::subscriptionCard(const UserSubscriptionItem& item) {
  const StatusWord word = statusWord(item.status);
  const QString id = toQString(item.id);
  // One share drives the percent text, the bar fraction and the bar tone. The test cases turn 705
  // of 1000 into 71 % with a caution bar, and 0 of 0 into 0 %.
  const double share = item.usagePercent();
  // Ids over eight characters are cut to their first eight plus "...". So "123456789" becomes
  // "12345678...", while "12345678" stays whole.
  return {
      {QStringLiteral("status"), word.text},
      {QStringLiteral("statusTone"), QVariant::fromValue(word.tone)},
      {QStringLiteral("shortId"), id.size() > 8 ? id.left(8) + QStringLiteral("...") : id},
      {QStringLiteral("usage"),
       QStringLiteral("مصرف: ") + leftToRight(formatBytesOneDecimal(item.usedBytes)) +
           QStringLiteral(" از ") + leftToRight(formatBytesOneDecimal(item.trafficBytes))},
      {QStringLiteral("percent"), QString::number(std::lround(share * 100)) + QStringLiteral("٪")},
      {QStringLiteral("fraction"), share},
      {QStringLiteral("barTone"), QVariant::fromValue(usageBarTone(share))},
  };
}

QString ProfileModel::initial() const {
  // Trimming comes first, so a name of only spaces counts as empty and yields "U". A name of "
  // ali reza " gives "A".
  const QString name = _profile ? toQString(_profile->name).trimmed() : QString();
  return name.isEmpty() ? QStringLiteral("U") : name.left(1).toUpper();
}

QString ProfileModel::displayName() const {
  const QString name = _profile ? toQString(_profile->name).trimmed() : QString();
  return name.isEmpty() ? QStringLiteral("کاربر تسمیر") : name;
}

QString ProfileModel::email() const { return _profile ? toQString(_profile->email) : QString(); }

QString ProfileModel::subscriptionsHeading() const {
  // The count is zero when no profile has loaded yet or the last load failed, since a failed load
  // leaves _profile empty.
  const std::size_t count = _profile ? _profile->subscriptions.size() : 0;
  return QStringLiteral("اشتراک‌های شما (") + QString::number(count) + QLatin1Char(')');
}

QVariantList ProfileModel::subscriptions() const {
  QVariantList cards;
  if (_profile) {
    for (const UserSubscriptionItem& item : _profile->subscriptions) {
      cards.append(subscriptionCard(item));
    }
  }
  return cards;
}

void ProfileModel::open() { _load(); }

void ProfileModel::reload() { _load(); }

void ProfileModel::openDetails(int index) {
  // Negative or out-of-range indexes, and taps before a profile exists, are ignored. The item is
  // passed by value, so a reload that replaces _profile cannot invalidate the coroutine's copy.
  if (!_profile || index < 0 || index >= static_cast<int>(_profile->subscriptions.size())) return;
  _openDetails(_profile->subscriptions[static_cast<std::size_t>(index)]);
}

void ProfileModel::signOut() {
  // The flag is set only after the dialog is confirmed, so it blocks a new sign-out while the
  // logout itself runs.
  if (!_signingOut) _signOut();
}

void ProfileModel::openAbout() { _ui.navigator->push(QString::fromLatin1(ui::routes::kAbout)); }

void ProfileModel::openSettings() {
  _ui.navigator->push(QString::fromLatin1(ui::routes::kSettings));
}

void ProfileModel::back() {
  if (!_signingOut) _ui.navigator->pop();
}

QCoro::Task<> ProfileModel::_load() {
  // The pointer is captured before the first await, so the page's destruction during the fetch can
  // be detected afterwards.
  QPointer<ProfileModel> self(this);
  std::shared_ptr<ProfilePageServices> services = _services;
  // Every call bumps the counter, and a load whose number is no longer the latest discards its
  // result. With two reloads in flight, only the second one applies.
  const int generation = ++_loadGeneration;
  _loading = true;
  _loadError.clear();
  emit profileChanged();
  std::optional<UserProfileData> profile;
  QString error;
  try {
    profile = co_await services->fetchUserProfile();
  } catch (const std::exception& failure) {
    error = toQString(errorText(failure));
  }
  // The self check must come first, because reading _loadGeneration on a destroyed model is
  // invalid. A superseded load leaves _loading for the newer load to clear.
  if (!self || generation != _loadGeneration) co_return;
  // A failed fetch leaves profile empty, so the old profile is dropped and only the error is
  // shown.
  _profile = std::move(profile);
  _loadError = error;
  _loading = false;
  emit profileChanged();
}

QCoro::Task<> ProfileModel::_openDetails(UserSubscriptionItem item) {
  std::shared_ptr<ui::BottomSheets> sheets = _ui.bottomSheets;
  // The sheet's own model; it goes when the sheet closes or with the page.
  QPointer<SubscriptionDetailsModel> details =
      new SubscriptionDetailsModel(_ui, _services, std::move(item), this);
  // Loading starts before the sheet opens, so the sheet first sees the details model in its
  // loading state.
  details->load();
  ui::SheetOptions options;
  options.initialFraction = 0.75;
  options.minFraction = 0.5;
  options.maxFraction = 0.95;
  options.draggable = true;
  const QVariantMap properties = {
      {QStringLiteral("details"), QVariant::fromValue<QObject*>(details.data())}};
  co_await sheets->show(QUrl(QString::fromLatin1(kSheet)), properties, options);
  // show() resumes once the sheet closes. If the page died first, its child model was deleted with
  // it and the QPointer is null.
  if (details) details->deleteLater();
}

QCoro::Task<> ProfileModel::_signOut() {
  QPointer<ProfileModel> self(this);
  std::shared_ptr<ProfilePageServices> services = _services;
  std::shared_ptr<ui::Dialogs> dialogs = _ui.dialogs;
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  ui::ConfirmDialog dialog;
  dialog.title = QStringLiteral("خروج از حساب");
  dialog.message = QStringLiteral(
      "با خروج از حساب، اتصال VPN قطع می‌شود و کانفیگ فعال فقط از حافظهٔ برنامه پاک خواهد شد. "
      "ادامه می‌دهی؟");
  dialog.confirmText = QStringLiteral("خروج");
  dialog.cancelText = QStringLiteral("انصراف");
  dialog.icon = QStringLiteral("logout");
  dialog.destructive = true;
  const bool confirmed = co_await dialogs->confirm(dialog);
  // A cancelled dialog, or a page closed while the dialog was open, ends here without touching any
  // service.
  if (!confirmed || !self) co_return;
  // assign emits signingOutChanged only when the value really changes.
  assign(this, _signingOut, true, &ProfileModel::signingOutChanged);
  try {
    // The connection is cleared before logout, which is the call order the tests check.
    co_await services->clearUserVpnRuntimeState();
    co_await services->logout();
    // Even when the page is gone meanwhile: the session is, so no screen behind it may stay.
    navigator->replaceAll(QString::fromLatin1(ui::routes::kLogin));
  } catch (const std::exception& error) {
    logEvent("ProfilePage", "Profile logout failed: " + errorText(error));
    // Only a live model may reset its flag and show the error. The log line is written either way.
    if (self) {
      assign(this, _signingOut, false, &ProfileModel::signingOutChanged);
      ui::SnackBar bar;
      bar.text = QStringLiteral("خطا در خروج از حساب: ") + toQString(errorText(error));
      bar.kind = ui::ViewState::Message::error;
      bar.floating = true;
      _ui.snackBars->show(bar);
    }
  }
}

}  // namespace tesmir::pages
