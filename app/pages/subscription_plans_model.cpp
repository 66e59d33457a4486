/*
 * Backs the subscription plans page: it loads the active plans and the user's active subscription
 * through a shared services object, and turns them into QVariantMap cards and Persian text lines
 * for the view. It also tracks which plan is selected and whether a purchase is running. A paid
 * purchase creates a payment session and opens the returned gateway URL after checking it. A free
 * plan is activated directly, and then both lists are reloaded. Each coroutine keeps a QPointer to
 * the model and its own shared_ptr to the services, so results that arrive after the model is gone
 * are dropped. The model emits purchaseBarChanged whenever the selection, the renewal id or the
 * purchasing flag changes what purchaseText, purchaseKind or purchaseAccent return.
 */
#include "pages/subscription_plans_model.h"

#include <QPointer>

#include <algorithm>

#include "backend/debug_log.h"
#include "models/persian_digits.h"
#include "pages/display_formats.h"
#include "pages/gateway_url.h"
#include "pages/page_tones.h"
#include "services/vpn_plan_service.h"

namespace tesmir::pages {

namespace {

// 1024³ bytes; subscriptionTrafficLine uses it to turn a plan's gigabytes into bytes.
constexpr std::int64_t kBytesPerGb = 1073741824;

QString persian(std::int64_t value) { return toQString(toPersianDigits(value)); }

// Any price below 1 counts as free, so both 0 and negative prices take the free badge, the free
// text and the free purchase kind.
bool isFree(const VpnPlan& plan) { return plan.priceToman < 1; }

}  // namespace

SubscriptionPlansModel::SubscriptionPlansModel(QObject* parent)
    : SubscriptionPlansModel(ui::UiServices::current(), SubscriptionPlansServices::create(),
                             parent) {}

SubscriptionPlansModel::SubscriptionPlansModel(ui::UiServices ui,
                                               std::shared_ptr<SubscriptionPlansServices> services,
                                               QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _services(std::move(services)) {}

// Coroutines still in flight hold their own copy of _services and check self after each await, so
// they do not touch this object once it is destroyed.
SubscriptionPlansModel::~SubscriptionPlansModel() { _services->dispose(); }

void SubscriptionPlansModel::setRenewalSubscriptionId(const QString& id) {
  if (id == _renewalSubscriptionId) return;
  // purchaseBarChanged fires only when isRenewal() flips, because only then can the "buy" and
  // "renew" wording change.
  const bool wasRenewal = isRenewal();
  _renewalSubscriptionId = id;
  emit renewalSubscriptionIdChanged();
  if (wasRenewal != isRenewal()) emit purchaseBarChanged();
}

QVariantMap SubscriptionPlansModel::planCard(const VpnPlan& plan) {
  const bool free = isFree(plan);
  const QColor accent = QColor::fromRgba(plan.accentColor());
  QVariantMap card;
  card[QStringLiteral("title")] = QStringLiteral("پلن ") + toQString(plan.title);
  card[QStringLiteral("subtitle")] = toQString(plan.subtitle);
  card[QStringLiteral("icon")] = QString::fromLatin1(planIconName(plan.icon()));
  card[QStringLiteral("accentColor")] = accent;
  card[QStringLiteral("isFree")] = free;
  QString badge;
  // The free badge wins, so a free plan that is also recommended shows only the free badge.
  if (free) {
    badge = QStringLiteral("هدیه رایگان");
  } else if (plan.isRecommended) {
    badge = QStringLiteral("پیشنهاد ویژه");
  }
  card[QStringLiteral("badge")] = badge;
  card[QStringLiteral("traffic")] = persian(plan.trafficGb) + QStringLiteral(" گیگ");
  card[QStringLiteral("duration")] = toQString(plan.durationLabel());
  card[QStringLiteral("devices")] = persian(plan.maxDevices) + QStringLiteral(" دستگاه");
  card[QStringLiteral("price")] =
      free ? QStringLiteral("رایگان") : formatToman(plan.priceToman) + QStringLiteral(" تومان");
  // originalPrice and discount are both empty strings unless the plan is paid and has an original
  // price, so the view can test for emptiness.
  const bool discounted = !free && plan.originalPriceToman.has_value();
  card[QStringLiteral("originalPrice")] =
      discounted ? formatToman(*plan.originalPriceToman) + QStringLiteral(" تومان") : QString();
  card[QStringLiteral("discount")] =
      discounted ? persian(plan.discountPercent()) + QStringLiteral("٪ تخفیف") : QString();
  // Uses ASCII digits from QString::number, unlike the Persian digits in the visible traffic
  // field.
  card[QStringLiteral("accessibleName")] = QStringLiteral("پلن ") + toQString(plan.title) +
                                           QStringLiteral("، ") + QString::number(plan.trafficGb) +
                                           QStringLiteral(" گیگابایت، ") +
                                           toQString(plan.durationLabel());
  return card;
}

QVariantList SubscriptionPlansModel::plans() const {
  QVariantList cards;
  // Builds new maps on every call, so any change shows up only after plansChanged makes the view
  // read this again.
  for (const VpnPlan& plan : _plans) cards.append(planCard(plan));
  return cards;
}

// Only the looked-up id is trimmed, and plan ids are compared as stored. A blank id returns null.
// The returned pointer stays valid only until _loadPlans replaces _plans.
const VpnPlan* SubscriptionPlansModel::_findPlanById(const std::string& id) const {
  const QString trimmed = toQString(id).trimmed();
  if (trimmed.isEmpty()) return nullptr;
  const auto found = std::find_if(_plans.begin(), _plans.end(), [&](const VpnPlan& plan) {
    return toQString(plan.id) == trimmed;
  });
  return found == _plans.end() ? nullptr : &*found;
}

const VpnPlan* SubscriptionPlansModel::_selectedPlan() const {
  // Covers -1, which _loadPlans sets for an empty list. All the purchase getters return their
  // empty value when this is null.
  if (_selectedIndex < 0 || _selectedIndex >= static_cast<int>(_plans.size())) return nullptr;
  return &_plans[static_cast<std::size_t>(_selectedIndex)];
}

QString SubscriptionPlansModel::subscriptionPlanLine() const {
  if (!_subscription) return {};
  const VpnPlan* plan = _findPlanById(_subscription->planId);
  const QString title = plan ? toQString(plan->title).trimmed() : QString();
  return QStringLiteral("اشتراک فعال: ") +
         (title.isEmpty() ? QStringLiteral("پلن ") + toQString(_subscription->planId) : title);
}

QString SubscriptionPlansModel::subscriptionValidityLine() const {
  if (!_subscription) return {};
  return QStringLiteral("اعتبار: ") + validityText(_subscription->expiresAt, _ui.clock->now());
}

QString SubscriptionPlansModel::subscriptionTrafficLine() const {
  if (!_subscription) return {};
  std::int64_t total = _subscription->trafficLimitBytes;
  // A limit below 1 means the subscription carries none, so the plan's quota is used instead: 50
  // GB gives 50 × 1073741824 = 53687091200 bytes. An unknown plan gives 0.
  if (total < 1) {
    const VpnPlan* plan = _findPlanById(_subscription->planId);
    total = plan ? plan->trafficGb * kBytesPerGb : 0;
  }
  const std::int64_t used = _subscription->usedBytes;
  // The upper bound max(total, 0) keeps the clamp range valid when total is negative. For example,
  // total 10 GB and used 12 GB gives remaining 0.
  const std::int64_t remaining =
      std::clamp<std::int64_t>(total - used, 0, std::max<std::int64_t>(total, 0));
  return QStringLiteral("باقی‌مانده: ") + formatTraffic(remaining) + QStringLiteral(" (") +
         formatTraffic(used) + QStringLiteral(" مصرف شده از ") + formatTraffic(total) +
         QStringLiteral(")");
}

QString SubscriptionPlansModel::purchaseText() const {
  const VpnPlan* plan = _selectedPlan();
  if (!plan) return {};
  // While a purchase runs, the button shows progress text instead of the price. The free and paid
  // cases have different wording.
  if (_isPurchasing) {
    return isFree(*plan) ? QStringLiteral("در حال فعال‌سازی...")
                         : QStringLiteral("در حال اتصال به زیبال...");
  }
  const QString title = toQString(plan->title);
  if (isFree(*plan)) return QStringLiteral("فعال‌سازی پلن رایگان ") + title;
  // A dash, not a middle dot: beside Persian digits a dot reads as the digit zero ("۰").
  const QString price =
      QStringLiteral(" — ") + formatToman(plan->priceToman) + QStringLiteral(" تومان");
  return (isRenewal() ? QStringLiteral("تمدید پلن ") : QStringLiteral("خرید پلن ")) + title + price;
}

ui::ViewState::Purchase SubscriptionPlansModel::purchaseKind() const {
  using Purchase = ui::ViewState::Purchase;
  const VpnPlan* plan = _selectedPlan();
  if (!plan) return Purchase::none;
  // Free takes precedence over renewal, so a free plan chosen on a renewal page is still
  // Purchase::free.
  if (isFree(*plan)) return Purchase::free;
  return isRenewal() ? Purchase::renewal : Purchase::paid;
}

QColor SubscriptionPlansModel::purchaseAccent() const {
  const VpnPlan* plan = _selectedPlan();
  return plan ? QColor::fromRgba(plan->accentColor()) : QColor();
}

void SubscriptionPlansModel::open() { _refreshAll(); }

void SubscriptionPlansModel::refreshAll() { _refreshAll(); }

void SubscriptionPlansModel::loadPlans() { _loadPlans(); }

void SubscriptionPlansModel::selectPlan(int index) {
  // Ignored during a purchase so that the selected plan cannot change under a running purchase.
  // Out-of-range indexes are also ignored.
  if (_isPurchasing) return;
  if (index < 0 || index >= static_cast<int>(_plans.size())) return;
  _setSelectedIndex(index);
}

void SubscriptionPlansModel::buySelectedPlan() { _buySelectedPlan(); }

void SubscriptionPlansModel::back() { _ui.navigator->pop(); }

QCoro::Task<> SubscriptionPlansModel::_refreshAll() {
  // Both start at once; each checks on its own that the page is still open.
  QCoro::Task<> plans = _loadPlans();
  QCoro::Task<> subscription = _loadActiveSubscription();
  co_await plans;
  co_await subscription;
}

QCoro::Task<> SubscriptionPlansModel::_loadPlans() {
  // Taken before the first await. self tells whether the model survived the wait, and the services
  // copy stays alive even if it did not.
  QPointer<SubscriptionPlansModel> self(this);
  std::shared_ptr<SubscriptionPlansServices> services = _services;
  _setLoadingPlans(true);
  _setPlansError({});
  try {
    std::vector<VpnPlan> plans = co_await services->getActivePlans();
    if (!self) co_return;
    _plans = std::move(plans);
    const auto recommended = std::find_if(_plans.begin(), _plans.end(),
                                          [](const VpnPlan& plan) { return plan.isRecommended; });
    // Picks the first recommended plan, else index 0, else -1 for an empty list. For example, [A,
    // B(recommended), C] selects 1.
    const int selected = _plans.empty() ? -1
                         : recommended != _plans.end()
                             ? static_cast<int>(recommended - _plans.begin())
                             : 0;
    // Set directly with unconditional signals, because the list behind an unchanged index has been
    // replaced.
    _selectedIndex = selected;
    emit plansChanged();
    emit selectedIndexChanged();
    emit purchaseBarChanged();
    emit subscriptionChanged();  // the card names the plan and may take its traffic
    _setLoadingPlans(false);
  } catch (const std::exception& error) {
    if (!self) co_return;
    _setPlansError(toQString(VpnPlanService::errorMessage(error)));
    _setLoadingPlans(false);
  }
}

QCoro::Task<> SubscriptionPlansModel::_loadActiveSubscription() {
  QPointer<SubscriptionPlansModel> self(this);
  std::shared_ptr<SubscriptionPlansServices> services = _services;
  _setLoadingSubscription(true);
  std::optional<VpnActiveSubscription> subscription;
  try {
    subscription = co_await services->getActiveSubscription();
  } catch (const std::exception& error) {
    logEvent("SubscriptionPlansPage", "Error loading active subscription: " + errorText(error));
  }
  // A failed load is logged and leaves subscription empty, so the page shows it the same as having
  // no active subscription.
  if (!self) co_return;
  _subscription = std::move(subscription);
  emit subscriptionChanged();
  _setLoadingSubscription(false);
}

QCoro::Task<> SubscriptionPlansModel::_buySelectedPlan() {
  const VpnPlan* selected = _selectedPlan();
  if (_isPurchasing || selected == nullptr) co_return;
  // Copied by value because a reload during the awaits below can replace _plans and leave the
  // pointer dangling.
  const VpnPlan plan = *selected;
  QPointer<SubscriptionPlansModel> self(this);
  std::shared_ptr<SubscriptionPlansServices> services = _services;
  std::shared_ptr<ui::UrlLauncher> launcher = _ui.urlLauncher;
  _setPurchasing(true);
  try {
    if (plan.priceToman > 0) {
      const QString renewal = _renewalSubscriptionId.trimmed();
      std::optional<std::string> renewalId;
      // The renewal id is sent only when it is non-blank after trimming.
      if (!renewal.isEmpty()) renewalId = renewal.toStdString();
      const VpnBillingSession session =
          co_await services->createPaymentForCurrentUser(plan.priceToman, plan.id, renewalId);
      if (!self) co_return;  // a closed page opens no browser
      // The URL must pass the check against the services' gateway host. Both failures below are
      // thrown as VpnBillingException and end up in the error snackbar.
      const std::optional<QUrl> url =
          checkedGatewayUrl(toQString(session.paymentUrl), services->gatewayHost());
      if (!url) {
        throw VpnBillingException("آدرس بازگشتی درگاه پرداخت معتبر نیست.", "INVALID_GATEWAY_URL");
      }
      if (!launcher->open(*url)) {
        throw VpnBillingException("باز کردن درگاه زیبال ناموفق بود.", "GATEWAY_OPEN_FAILED");
      }
    } else {
      // If the page closed during activation, nothing is shown. The refresh is awaited while
      // _isPurchasing is still true, so selection and buying stay blocked until the reload
      // finishes.
      const FreePlanActivationResult result = co_await services->activateFreePlan(plan.id);
      if (self) {
        _showSuccess(
            result.isRenewal ? QStringLiteral("autorenew") : QStringLiteral("check_circle"),
            toQString(result.message));
        co_await _refreshAll();
      }
    }
  } catch (const VpnBillingException& error) {
    // Caught before the generic handler so that the billing error's own message is shown, rather
    // than the one VpnPlanService::errorMessage derives.
    if (self) _showError(toQString(error.message()));
  } catch (const std::exception& error) {
    if (self) _showError(toQString(VpnPlanService::errorMessage(error)));
  }
  // Reached after success and after handled errors. A paid purchase ends here once the browser
  // opens, without a reload.
  if (self) _setPurchasing(false);
}

void SubscriptionPlansModel::_showError(const QString& message) {
  _showMessage(message, QStringLiteral("info"), ui::ViewState::Message::planError);
}

void SubscriptionPlansModel::_showSuccess(const QString& icon, const QString& message) {
  _showMessage(message, icon, ui::ViewState::Message::planSuccess);
}

void SubscriptionPlansModel::_showMessage(const QString& message, const QString& icon,
                                          ui::ViewState::Message kind) {
  ui::SnackBar bar;
  bar.text = message;
  bar.kind = kind;
  bar.icon = icon;
  bar.floating = true;
  bar.fontFamily = QStringLiteral("Vazirmatn");
  _ui.snackBars->show(bar);
}

void SubscriptionPlansModel::_setLoadingPlans(bool value) {
  // Emits only on a real change, so repeated calls with the same value cause no view updates.
  if (value == _isLoadingPlans) return;
  _isLoadingPlans = value;
  emit isLoadingPlansChanged();
}

void SubscriptionPlansModel::_setLoadingSubscription(bool value) {
  if (value == _isLoadingSubscription) return;
  _isLoadingSubscription = value;
  emit isLoadingSubscriptionChanged();
}

void SubscriptionPlansModel::_setPurchasing(bool value) {
  if (value == _isPurchasing) return;
  _isPurchasing = value;
  emit isPurchasingChanged();
  // The purchasing flag also changes purchaseText, so the bar must refresh too.
  emit purchaseBarChanged();
}

void SubscriptionPlansModel::_setPlansError(const QString& value) {
  if (value == _plansError) return;
  _plansError = value;
  emit plansErrorChanged();
}

// Used by selectPlan. _loadPlans sets the index itself because it must signal even when the index
// is unchanged.
void SubscriptionPlansModel::_setSelectedIndex(int index) {
  if (index == _selectedIndex) return;
  _selectedIndex = index;
  emit selectedIndexChanged();
  emit purchaseBarChanged();
}

}  // namespace tesmir::pages
