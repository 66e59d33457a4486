/*
 * Backs the configurations page. It loads the active subscriptions and plan titles from the source
 * and keeps a selected index and id across reloads. The tabs, usage card, settings rows and button
 * texts are all derived from the shown subscription. Select and Renew run through a
 * SubscriptionActions pair, given directly or built from ConnectionFlows and the route's user id,
 * and each successful action is followed by a reload. `_loading`, `_selecting` and `_renewing`
 * together make busy(), which guards reload, tab taps and both actions. Coroutines keep a QPointer
 * to the model and stop touching it once it is destroyed.
 */
#include "pages/vpn_configs_model.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>

#include "app_services.h"
#include "backend/app_error.h"
#include "pages/display_formats.h"
#include "pages/page_tones.h"
#include "services/connection_flows.h"

namespace tesmir::pages {

namespace {

// One settings-card entry, in the map form the view reads: keys label and value.
QVariantMap row(const QString& label, const QString& value) {
  return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

}  // namespace

VpnConfigsModel::VpnConfigsModel(QObject* parent)
    : VpnConfigsModel(ui::UiServices::current(), VpnConfigsSource::create(),
                      *app::AppServices::shared().flows, parent) {}

// With actions given directly `_flows` stays null, so setRouteArguments never replaces them.
VpnConfigsModel::VpnConfigsModel(ui::UiServices ui, std::shared_ptr<VpnConfigsSource> source,
                                 SubscriptionActions actions, QObject* parent)
    : QObject(parent),
      _ui(std::move(ui)),
      _source(std::move(source)),
      _actions(std::move(actions)) {}

VpnConfigsModel::VpnConfigsModel(ui::UiServices ui, std::shared_ptr<VpnConfigsSource> source,
                                 ConnectionFlows& flows, QObject* parent)
    : VpnConfigsModel(ui, std::move(source), actionsOf(&flows, ui.navigator, QString()), parent) {
  _flows = &flows;
}

void VpnConfigsModel::setRouteArguments(const QVariantMap& arguments) {
  _routeArguments = arguments;
  // `_flows` is a QPointer: if the flows are destroyed, the old actions stay, and their own guard
  // makes Select fail with a state error.
  if (_flows) {
    _actions =
        actionsOf(_flows, _ui.navigator, arguments.value(QStringLiteral("userId")).toString());
  }
  emit routeArgumentsChanged();
}

namespace {

QCoro::Task<> selectThroughFlows(QPointer<ConnectionFlows> flows, QString userId,
                                 SavedVpnConfig subscription) {
  // The guard is checked when the action runs, not when it was built, so actions that outlive the
  // flows throw StateError instead of using a dead object.
  if (!flows) throw StateError("the connection's flows are gone");
  co_await flows->selectSubscription(std::move(subscription), std::move(userId));
}

// Opens the plans page to renew the subscription; completes when it closes.
QCoro::Task<> renewOnPlansPage(std::shared_ptr<ui::Navigator> navigator,
                               SavedVpnConfig subscription) {
  QVariantMap arguments;
  // The plans route reads this key. The pushed page's QVariant result is discarded; only its
  // completion matters, so the renewing flag stays set for as long as that page is open.
  arguments.insert(QStringLiteral("renewalSubscriptionId"),
                   QString::fromStdString(subscription.id));
  QCoro::Task<QVariant> pushed =
      navigator->push(QString::fromLatin1(ui::routes::kPlans), arguments);
  co_await std::move(pushed);
}

}  // namespace

SubscriptionActions VpnConfigsModel::actionsOf(ConnectionFlows* flows,
                                               std::shared_ptr<ui::Navigator> navigator,
                                               const QString& userId) {
  // Built once here and copied into the select closure, so every later call sees whether the flows
  // still exist. The navigator is captured by shared_ptr and lives as long as the closure.
  const QPointer<ConnectionFlows> guarded(flows);
  return {
      [guarded, userId](SavedVpnConfig s) {
        return selectThroughFlows(guarded, userId, std::move(s));
      },
      [navigator](SavedVpnConfig s) { return renewOnPlansPage(navigator, std::move(s)); },
  };
}

QString VpnConfigsModel::planTitle(const std::map<std::string, std::string>& titles,
                                   const SavedVpnConfig* subscription) {
  if (subscription != nullptr) {
    // The id is trimmed before lookup, so " monthly-50 " finds "monthly-50". An empty id, a
    // missing key or an empty title all fall back to the default title.
    const std::string planId = toQString(subscription->planId).trimmed().toStdString();
    const auto found = titles.find(planId);
    if (!planId.empty() && found != titles.end() && !found->second.empty()) {
      return toQString(found->second);
    }
  }
  return QStringLiteral("پلن VPN");
}

int VpnConfigsModel::chooseIndex(const std::vector<SavedVpnConfig>& subscriptions,
                                 const std::optional<std::string>& rememberedId,
                                 int previousIndex) {
  // An empty list gives 0, which _shown() still treats as nothing shown because it checks the
  // index against the size.
  if (subscriptions.empty()) return 0;
  // Order of preference: the remembered id wherever it now sits, then the previous index if it is
  // still in range, then 0. Example: the list a, c with remembered b and previous 1 gives 1; the
  // list a alone with the same inputs gives 0.
  if (rememberedId) {
    const auto found = std::find_if(subscriptions.begin(), subscriptions.end(),
                                    [&](const SavedVpnConfig& s) { return s.id == *rememberedId; });
    if (found != subscriptions.end()) return static_cast<int>(found - subscriptions.begin());
  }
  if (previousIndex >= 0 && previousIndex < static_cast<int>(subscriptions.size())) {
    return previousIndex;
  }
  return 0;
}

QVariantMap VpnConfigsModel::usageOf(const SavedVpnConfig& subscription) {
  const std::int64_t total = subscription.totalBytes;
  const std::int64_t used = subscription.usedBytes;
  // A total below 1 gives share 0 whatever was used. Otherwise used/total is clamped to [0, 1].
  // Example: 851 of 1000 gives 0.851, which shows 85 percent and a danger percent tone because it
  // is above 0.85.
  const double share =
      total < 1 ? 0.0
                : std::clamp(static_cast<double>(used) / static_cast<double>(total), 0.0, 1.0);
  // Clamped to [0, max(total, 0)]. Example: 5000 used of 1000 gives clamp(-4000, 0, 1000) = 0, so
  // over-use never shows a negative size.
  const std::int64_t remaining =
      std::clamp<std::int64_t>(total - used, 0, std::max<std::int64_t>(total, 0));
  return {
      {QStringLiteral("percentText"),
       QString::number(static_cast<int>(share * 100)) + QStringLiteral("٪ مصرف شده")},
      {QStringLiteral("percentTone"),
       QVariant::fromValue(share > 0.85 ? ui::Tone::danger : ui::Tone::plain)},
      {QStringLiteral("fraction"), share},
      {QStringLiteral("barTone"), QVariant::fromValue(usageBarTone(share))},
      {QStringLiteral("used"), formatBytes(used)},
      {QStringLiteral("remaining"), formatBytes(remaining)},
      {QStringLiteral("total"), formatBytes(total)},
  };
}

const SavedVpnConfig* VpnConfigsModel::_shown() const {
  // Out of range also covers the empty list, whose index is 0. Every card and text below returns
  // empty or a fallback in that case.
  if (_selectedIndex < 0 || _selectedIndex >= static_cast<int>(_subscriptions.size())) {
    return nullptr;
  }
  return &_subscriptions[static_cast<std::size_t>(_selectedIndex)];
}

QString VpnConfigsModel::_shownTitle() const { return planTitle(_planTitles, _shown()); }

QString VpnConfigsModel::countText() const {
  // Counts all loaded subscriptions, whether or not one is shown.
  return QString::number(_subscriptions.size()) + QStringLiteral(" مورد");
}

QVariantList VpnConfigsModel::tabs() const {
  QVariantList tabs;
  for (const SavedVpnConfig& subscription : _subscriptions) {
    tabs.append(QVariantMap{
        {QStringLiteral("title"), planTitle(_planTitles, &subscription)},
        {QStringLiteral("expiry"), QStringLiteral("تا ") + formatDate(subscription.expiresAt)},
        {QStringLiteral("devices"),
         QString::number(subscription.maxDevices) + QStringLiteral(" دستگاه")},
    });
  }
  return tabs;
}

QVariantMap VpnConfigsModel::usage() const {
  const SavedVpnConfig* shown = _shown();
  return shown ? usageOf(*shown) : QVariantMap{};
}

QVariantList VpnConfigsModel::settingsRows() const {
  const SavedVpnConfig* shown = _shown();
  if (!shown) return {};
  return {
      row(QStringLiteral(" = پلن"), _shownTitle()),
      row(QStringLiteral(" = وضعیت"), toQString(shown->status)),
      row(QStringLiteral(" = حداکثر دستگاه"), QString::number(shown->maxDevices)),
      row(QStringLiteral(" = شروع"), formatDate(shown->startedAt)),
      row(QStringLiteral(" = انقضا"), formatDate(shown->expiresAt)),
      row(QStringLiteral(" = مبلغ"), formatRialsAsToman(shown->paymentAmount)),
  };
}

QString VpnConfigsModel::renewText() const {
  const SavedVpnConfig* shown = _shown();
  if (!shown) return {};
  QString text = QStringLiteral("تمدید ") + _shownTitle();
  if (shown->expiresAt) {
    // The remaining time is measured against the injected clock, so tests can fix "now". Without
    // an expiry only the title is shown.
    text += QStringLiteral(" · ") + remainingTimeText(*shown->expiresAt, _ui.clock->now());
  }
  return text;
}

QString VpnConfigsModel::selectText() const {
  if (!_shown()) return QStringLiteral("اشتراک فعال وجود ندارد");
  return QStringLiteral("مدیریت و اتصال به ") + _shownTitle();
}

// Loads without the busy check: `_loading` starts true, so reload's guard would refuse this first
// load.
void VpnConfigsModel::open() { _load(); }

void VpnConfigsModel::reload() {
  if (busy()) return;  // the button is disabled while busy
  _load();
}

void VpnConfigsModel::selectTab(int index) {
  if (busy()) return;
  // Out-of-range and repeated taps return without a signal. A valid tap also stores the id, which
  // chooseIndex looks for after the next reload.
  if (index < 0 || index >= static_cast<int>(_subscriptions.size())) return;
  if (index == _selectedIndex) return;
  _selectedIndex = index;
  _selectedId = _subscriptions[static_cast<std::size_t>(index)].id;
  emit selectionChanged();
}

void VpnConfigsModel::openDetails() { _openDetails(); }

void VpnConfigsModel::selectFromSheet() {
  // `_sheetSubscription` is set only while a sheet opened by _openDetails is on screen, so the
  // action uses the sheet's copy rather than whatever is shown now.
  if (_sheetSubscription) _run(Operation::kSelect, *_sheetSubscription, true);
}

void VpnConfigsModel::renewFromSheet() {
  if (_sheetSubscription) _run(Operation::kRenew, *_sheetSubscription, true);
}

void VpnConfigsModel::renew() {
  // No sheet is involved, so nothing is closed afterwards.
  if (const SavedVpnConfig* shown = _shown()) _run(Operation::kRenew, *shown, false);
}

void VpnConfigsModel::back() { _ui.navigator->pop(); }

QCoro::Task<> VpnConfigsModel::_load() {
  // The source, the remembered id and the previous index are captured before the first suspension,
  // because the model may change or be gone by the time the requests complete. open and reload
  // discard this task; _run awaits it so that its message comes after the reload.
  QPointer<VpnConfigsModel> self(this);
  std::shared_ptr<VpnConfigsSource> source = _source;
  const std::optional<std::string> remembered = _selectedId;
  const int previous = _selectedIndex;
  _setFlag(_loading, true);
  try {
    // Both requests run at once.
    QCoro::Task<std::vector<SavedVpnConfig>> subscriptionsTask = source->getActiveSubscriptions();
    QCoro::Task<std::map<std::string, std::string>> titlesTask = source->getPlanTitles();
    std::vector<SavedVpnConfig> subscriptions = co_await subscriptionsTask;
    std::map<std::string, std::string> titles = co_await titlesTask;
    // A destroyed model receives nothing, and its `_loading` flag is left untouched.
    if (!self) co_return;
    // The index is chosen against the new list before the old list is replaced.
    const int index = chooseIndex(subscriptions, remembered, previous);
    _subscriptions = std::move(subscriptions);
    _planTitles = std::move(titles);
    _selectedIndex = index;
    // The id follows the chosen index, so when the remembered subscription is gone the id moves to
    // the one now at that index.
    _selectedId = _subscriptions.empty()
                      ? std::nullopt
                      : std::optional(_subscriptions[static_cast<std::size_t>(index)].id);
    emit subscriptionsChanged();
    emit selectionChanged();
    // The flag is cleared after the data signals, so a view reacting to busyChanged already sees
    // the new list.
    _setFlag(_loading, false);
  } catch (const std::exception& error) {
    if (!self) co_return;
    // A failure empties the page instead of keeping stale data. errorText supplies the reason,
    // such as a provisioning error's code and message.
    _subscriptions.clear();
    _planTitles.clear();
    _selectedIndex = 0;
    _selectedId.reset();
    emit subscriptionsChanged();
    emit selectionChanged();
    _setFlag(_loading, false);
    _showMessage(QStringLiteral("خطا در خواندن اطلاعات VPN: ") + toQString(errorText(error)),
                 false);
  }
}

QCoro::Task<> VpnConfigsModel::_openDetails() {
  const SavedVpnConfig* shown = _shown();
  // Refused during Select or Renew but allowed during a load. In that case the sheet opens with
  // `actionsEnabled` false, and _run's busy check refuses its buttons anyway.
  if (shown == nullptr || _selecting || _renewing) co_return;
  QPointer<VpnConfigsModel> self(this);
  std::shared_ptr<ui::BottomSheets> sheets = _ui.bottomSheets;
  // A copy, because a reload can replace `_subscriptions` while the sheet is open.
  _sheetSubscription = *shown;
  const bool isSelected = _selectedId == shown->id;
  const QVariantMap properties = {
      {QStringLiteral("page"), QVariant::fromValue<QObject*>(this)},
      {QStringLiteral("planTitle"), _shownTitle()},
      {QStringLiteral("expiryText"), QStringLiteral("انقضا: ") + formatDate(shown->expiresAt)},
      {QStringLiteral("primaryText"), isSelected ? QStringLiteral("بروزرسانی و اتصال کانفیگ")
                                                 : QStringLiteral("انتخاب و دریافت کانفیگ")},
      {QStringLiteral("renewText"), QStringLiteral("تمدید ") + _shownTitle()},
      {QStringLiteral("actionsEnabled"), !busy()},
  };
  // Waits until the sheet closes, whether the user closes it or _run does. The model may be
  // destroyed meanwhile, hence the check before clearing.
  co_await sheets->show(QUrl(QString::fromLatin1(kSheet)), properties);
  if (self) _sheetSubscription.reset();
}

QCoro::Task<> VpnConfigsModel::_run(Operation operation, SavedVpnConfig subscription,
                                    bool closeSheet) {
  // A second press, or any action during a load, is dropped here.
  if (busy()) co_return;
  QPointer<VpnConfigsModel> self(this);
  std::shared_ptr<ui::BottomSheets> sheets = _ui.bottomSheets;
  const bool selecting = operation == Operation::kSelect;
  const SubscriptionAction action =
      selecting ? _actions.onSelectSubscription : _actions.onRenewSubscription;
  // A reference to the member flag; it is reset at the end only after `self` proves the model is
  // still alive.
  bool& flag = selecting ? _selecting : _renewing;
  _setFlag(flag, true);
  // Renewing opens the plans page: the sheet goes first, or the page would open under it.
  const bool closeSheetFirst = closeSheet && !selecting;
  if (closeSheetFirst) sheets->close();
  try {
    // A missing action is thrown inside the try, so it takes the same message and flag-clearing
    // path as a failed action.
    if (!action) throw StateError("no subscription action was given to the page");
    co_await action(subscription);
    if (!self) co_return;
    // _load clears `_loading` itself. The selecting or renewing flag stays set through the reload,
    // so busy() holds until it ends.
    co_await _load();
    if (!self) co_return;
    // The reload kept the previously remembered id; for Select the chosen subscription then wins.
    // Example: sub-b moving from index 1 to index 0 is shown at 0.
    if (selecting) {
      const auto found =
          std::find_if(_subscriptions.begin(), _subscriptions.end(),
                       [&](const SavedVpnConfig& s) { return s.id == subscription.id; });
      if (found != _subscriptions.end()) {
        _selectedIndex = static_cast<int>(found - _subscriptions.begin());
        _selectedId = subscription.id;
        emit selectionChanged();
      }
      // Only Select reports success; a successful renewal shows no message.
      _showMessage(QStringLiteral("اشتراک پلن «") + planTitle(_planTitles, &subscription) +
                       QStringLiteral("» انتخاب شد."),
                   true);
    }
  } catch (const std::exception& error) {
    if (self) {
      _showMessage((selecting ? QStringLiteral("خطا در انتخاب اشتراک: ")
                              : QStringLiteral("خطا در شروع فرایند تمدید: ")) +
                       toQString(errorText(error)),
                   false);
    }
  }
  // If the model is gone, neither the flag nor the sheet is touched.
  if (!self) co_return;
  _setFlag(flag, false);
  // Select closes its sheet only here, after success or failure alike; Renew already closed it
  // before the action.
  if (closeSheet && !closeSheetFirst) sheets->close();
}

void VpnConfigsModel::_showMessage(const QString& text, bool success) {
  ui::SnackBar bar;
  bar.text = text;
  bar.kind = success ? ui::ViewState::Message::success : ui::ViewState::Message::error;
  bar.floating = true;
  _ui.snackBars->show(bar);
}

void VpnConfigsModel::_setFlag(bool& flag, bool value) {
  // busyChanged fires only on a real change, so setting a flag to its current value is silent.
  if (flag == value) return;
  flag = value;
  emit busyChanged();
}

}  // namespace tesmir::pages
