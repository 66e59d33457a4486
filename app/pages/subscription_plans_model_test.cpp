// The plans page model against a backend double: plan cards, the current-subscription card, the
// purchase bar, free activation, payments and the gateway check, guards while a purchase runs,
// and a page closed mid-request.

#include "pages/subscription_plans_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/backend_error.h"
#include "pages/page_tones.h"
#include "pages/testing/qt_printers.h"
#include "pages/testing/subscription_page_doubles.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using namespace testing;

constexpr std::int64_t kGiB = 1073741824;

VpnPlan makePlan(std::string id, std::string title, std::int64_t price, bool recommended = false) {
  VpnPlan plan;
  plan.id = std::move(id);
  plan.title = std::move(title);
  plan.subtitle = "اینترنت امن و پرسرعت";
  plan.priceToman = price;
  plan.isRecommended = recommended;
  plan.durationDays = 30;
  plan.trafficGb = 50;
  plan.maxDevices = 2;
  return plan;
}

std::vector<VpnPlan> seededPlans() {
  VpnPlan free = makePlan("free-trial", "هدیه", 0);
  free.durationDays = 1;
  free.trafficGb = 1;
  free.maxDevices = 1;
  VpnPlan monthly = makePlan("monthly-50", "ماهانه", 150000, true);
  monthly.originalPriceToman = 200000;
  VpnPlan quarterly = makePlan("quarterly-200", "فصلی", 390000);
  return {free, monthly, quarterly};
}

class PlansModelTest : public ::testing::Test {
 protected:
  std::unique_ptr<SubscriptionPlansModel> openPage(QString renewalId = {}) {
    auto model = std::make_unique<SubscriptionPlansModel>(ui.services(), services);
    model->setRenewalSubscriptionId(renewalId);
    model->open();
    return model;
  }
  QString card(const SubscriptionPlansModel& model, int index, const char* key) {
    return model.plans().at(index).toMap().value(QString::fromLatin1(key)).toString();
  }
  VpnActiveSubscription subscriptionExpiringIn(qint64 seconds) {
    VpnActiveSubscription subscription;
    subscription.id = "sub-1";
    subscription.planId = "monthly-50";
    subscription.status = "active";
    subscription.expiresAt = ui.clock->now().addSecs(seconds);
    return subscription;
  }

  ui::testing::UiDoubles ui;
  std::shared_ptr<FakePlansServices> services = std::make_shared<FakePlansServices>();
};

TEST_F(PlansModelTest, PlanCardsCarryTheirTextsAndTheRecommendedPlanIsSelected) {
  services->plans = seededPlans();
  auto model = openPage();
  EXPECT_FALSE(model->isLoadingPlans());
  EXPECT_FALSE(model->isLoadingSubscription());
  ASSERT_EQ(model->plans().size(), 3);
  EXPECT_EQ(model->selectedIndex(), 1);

  EXPECT_EQ(card(*model, 0, "title"), QStringLiteral("پلن هدیه"));
  EXPECT_EQ(card(*model, 0, "badge"), QStringLiteral("هدیه رایگان"));
  EXPECT_EQ(card(*model, 0, "price"), QStringLiteral("رایگان"));
  EXPECT_EQ(card(*model, 0, "duration"), QStringLiteral("۱ روزه (تست)"));
  EXPECT_EQ(card(*model, 0, "traffic"), QStringLiteral("۱ گیگ"));
  EXPECT_EQ(card(*model, 0, "devices"), QStringLiteral("۱ دستگاه"));
  EXPECT_EQ(card(*model, 0, "originalPrice"), QString());

  EXPECT_EQ(card(*model, 1, "badge"), QStringLiteral("پیشنهاد ویژه"));
  EXPECT_EQ(card(*model, 1, "price"), QStringLiteral("۱۵۰٬۰۰۰ تومان"));
  EXPECT_EQ(card(*model, 1, "originalPrice"), QStringLiteral("۲۰۰٬۰۰۰ تومان"));
  EXPECT_EQ(card(*model, 1, "discount"), QStringLiteral("۲۵٪ تخفیف"));
  EXPECT_EQ(card(*model, 1, "accessibleName"),
            QStringLiteral("پلن ماهانه، 50 گیگابایت، ۱ ماهه (۳۰ روز)"));
  EXPECT_EQ(card(*model, 2, "badge"), QString());

  EXPECT_EQ(model->purchaseText(), QStringLiteral("خرید پلن ماهانه — ۱۵۰٬۰۰۰ تومان"));
  EXPECT_EQ(model->purchaseKind(), ui::ViewState::Purchase::paid);
  EXPECT_EQ(model->purchaseAccent(), QColor::fromRgba(VpnPlan(seededPlans()[1]).accentColor()));

  model->selectPlan(0);
  EXPECT_EQ(model->purchaseText(), QStringLiteral("فعال‌سازی پلن رایگان هدیه"));
  EXPECT_EQ(model->purchaseKind(), ui::ViewState::Purchase::free);
}

TEST_F(PlansModelTest, WithoutARecommendedPlanTheFirstIsSelectedAndWithNoPlansNone) {
  services->plans = {makePlan("a", "الف", 1000), makePlan("b", "ب", 2000)};
  auto model = openPage();
  EXPECT_EQ(model->selectedIndex(), 0);

  services->plans.clear();
  model->refreshAll();
  EXPECT_EQ(model->selectedIndex(), -1);
  EXPECT_EQ(model->purchaseText(), QString());
  EXPECT_EQ(model->plansError(), QString());
}

TEST_F(PlansModelTest, TheCurrentSubscriptionCardShowsPlanValidityAndTraffic) {
  services->plans = seededPlans();
  struct Case {
    qint64 expiresInSeconds;
    std::int64_t limit;
    std::int64_t used;
    const char* planId;
    const char* planLine;
    const char* validityLine;
    const char* trafficLine;
  };
  const Case cases[] = {
      {30 * 86400 + 7200, 50 * kGiB, 1536, "monthly-50", "اشتراک فعال: ماهانه",
       "اعتبار: ۳۱ روز باقی‌مانده", "باقی‌مانده: ۵۰ گیگابایت (۱.۵ کیلوبایت مصرف شده از ۵۰ گیگابایت)"},
      {5 * 3600, 5 * kGiB, 0, "monthly-50", "اشتراک فعال: ماهانه", "اعتبار: ۱ روز باقی‌مانده",
       "باقی‌مانده: ۵.۰ گیگابایت (۰ بایت مصرف شده از ۵.۰ گیگابایت)"},
      // More used than allowed: nothing remains.
      {-60, 1 * kGiB, 2 * kGiB, "monthly-50", "اشتراک فعال: ماهانه", "اعتبار: منقضی شده",
       "باقی‌مانده: ۰ بایت (۲.۰ گیگابایت مصرف شده از ۱.۰ گیگابایت)"},
      // No limit on the record: the plan's traffic; an unknown plan: its id, and no traffic.
      {86400, 0, 0, "monthly-50", "اشتراک فعال: ماهانه", "اعتبار: ۲ روز باقی‌مانده",
       "باقی‌مانده: ۵۰ گیگابایت (۰ بایت مصرف شده از ۵۰ گیگابایت)"},
      {86400, 0, 0, "gone-plan", "اشتراک فعال: پلن gone-plan", "اعتبار: ۲ روز باقی‌مانده",
       "باقی‌مانده: ۰ بایت (۰ بایت مصرف شده از ۰ بایت)"},
  };
  for (const Case& c : cases) {
    VpnActiveSubscription subscription = subscriptionExpiringIn(c.expiresInSeconds);
    subscription.trafficLimitBytes = c.limit;
    subscription.usedBytes = c.used;
    subscription.planId = c.planId;
    services->subscription = subscription;
    auto model = openPage();
    ASSERT_TRUE(model->hasActiveSubscription());
    EXPECT_EQ(model->subscriptionPlanLine(), QString::fromUtf8(c.planLine));
    EXPECT_EQ(model->subscriptionValidityLine(), QString::fromUtf8(c.validityLine));
    EXPECT_EQ(model->subscriptionTrafficLine(), QString::fromUtf8(c.trafficLine));
  }

  VpnActiveSubscription noExpiry = subscriptionExpiringIn(0);
  noExpiry.expiresAt.reset();
  services->subscription = noExpiry;
  EXPECT_EQ(openPage()->subscriptionValidityLine(), QStringLiteral("اعتبار: تاریخ انقضا نامشخص"));
}

TEST_F(PlansModelTest, AFailedPlanFetchShowsItsMessageAndRetryLoadsAgain) {
  services->plansError = std::make_exception_ptr(
      BackendError(401, "general_unauthorized_scope", std::string("missing scopes"), "{}"));
  auto model = openPage();
  EXPECT_FALSE(model->isLoadingPlans());
  EXPECT_EQ(model->plansError(),
            QStringLiteral("برای مشاهده یا فعال‌سازی پلن‌ها ابتدا وارد حساب کاربری شوید."));

  services->plansError = nullptr;
  services->plans = seededPlans();
  model->loadPlans();
  EXPECT_EQ(services->plansLoads, 2);
  EXPECT_EQ(model->plansError(), QString());
  EXPECT_EQ(model->plans().size(), 3);
}

TEST_F(PlansModelTest, AFailedSubscriptionFetchShowsNoSubscriptionAndNoMessage) {
  services->plans = seededPlans();
  services->subscriptionError = std::make_exception_ptr(std::runtime_error("offline"));
  auto model = openPage();
  EXPECT_FALSE(model->isLoadingSubscription());
  EXPECT_FALSE(model->hasActiveSubscription());
  EXPECT_TRUE(ui.snackBars->shown.empty());
}

TEST_F(PlansModelTest, APaidPurchaseOpensTheGatewayPageInTheBrowser) {
  services->plans = seededPlans();
  auto model = openPage();
  model->buySelectedPlan();
  ASSERT_EQ(services->payments.size(), 1u);
  EXPECT_EQ(services->payments[0].amount, 150000);
  EXPECT_EQ(services->payments[0].planId, "monthly-50");
  EXPECT_FALSE(services->payments[0].renewalId.has_value());
  ASSERT_EQ(ui.urlLauncher->opened.size(), 1u);
  EXPECT_EQ(ui.urlLauncher->opened[0], QUrl(QStringLiteral("https://gateway.zibal.ir/start/1001")));
  EXPECT_FALSE(model->isPurchasing());
  EXPECT_TRUE(ui.snackBars->shown.empty());
}

TEST_F(PlansModelTest, RenewalModeRenewsPaidPlansAndActivatesFreeOnesWithoutTheRenewalId) {
  services->plans = seededPlans();
  auto model = openPage(QStringLiteral("  sub-7  "));
  EXPECT_EQ(model->purchaseText(), QStringLiteral("تمدید پلن ماهانه — ۱۵۰٬۰۰۰ تومان"));
  EXPECT_EQ(model->purchaseKind(), ui::ViewState::Purchase::renewal);
  model->buySelectedPlan();
  ASSERT_EQ(services->payments.size(), 1u);
  EXPECT_EQ(services->payments[0].renewalId, std::optional<std::string>("sub-7"));

  services->activation = {true, "اشتراک شما با موفقیت تمدید شد.", {}, {}};
  const int loadsBefore = services->plansLoads;
  model->selectPlan(0);
  model->buySelectedPlan();
  EXPECT_EQ(services->payments.size(), 1u);
  EXPECT_EQ(services->activations, std::vector<std::string>{"free-trial"});
  ASSERT_EQ(ui.snackBars->shown.size(), 1u);
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("اشتراک شما با موفقیت تمدید شد."));
  EXPECT_EQ(ui.snackBars->last().icon, QStringLiteral("autorenew"));
  EXPECT_TRUE(ui.snackBars->last().floating);
  // Both lists are read again after an activation.
  EXPECT_EQ(services->plansLoads, loadsBefore + 1);

  // A blank renewal id is no renewal.
  auto plain = openPage(QStringLiteral("   "));
  EXPECT_EQ(plain->purchaseText(), QStringLiteral("خرید پلن ماهانه — ۱۵۰٬۰۰۰ تومان"));
}

TEST_F(PlansModelTest, AFreeActivationShowsACheckMarkAndTheServersMessage) {
  services->plans = seededPlans();
  auto model = openPage();
  model->selectPlan(0);
  model->buySelectedPlan();
  ASSERT_EQ(ui.snackBars->shown.size(), 1u);
  EXPECT_EQ(ui.snackBars->last().icon, QStringLiteral("check_circle"));
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("پلن هدیه با موفقیت فعال شد! 🎉"));
  EXPECT_TRUE(ui.urlLauncher->opened.empty());
}

TEST_F(PlansModelTest, AGatewayAddressThatFailsTheCheckIsNeverOpened) {
  const char* refused[] = {
      "http://gateway.zibal.ir/start/1",  // plain HTTP to a remote gateway
      "https://evil.example/start/1",     // another host
      "https://gateway.zibal.ir@evil.example/start/1",
      "not a url at all",  // malformed
      "",
  };
  services->plans = seededPlans();
  for (const char* url : refused) {
    services->paymentUrl = url;
    auto model = openPage();
    model->buySelectedPlan();
    EXPECT_TRUE(ui.urlLauncher->opened.empty()) << url;
    EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("آدرس بازگشتی درگاه پرداخت معتبر نیست."))
        << url;
    EXPECT_EQ(ui.snackBars->last().icon, QStringLiteral("info"));
    EXPECT_EQ(model->selectedIndex(), 1);
    EXPECT_FALSE(model->isPurchasing());
  }

  // A loopback gateway (the local devserver) may use plain HTTP.
  services->gateway = QStringLiteral("127.0.0.1");
  services->paymentUrl = "http://127.0.0.1:8787/start/55";
  openPage()->buySelectedPlan();
  ASSERT_EQ(ui.urlLauncher->opened.size(), 1u);
  EXPECT_EQ(ui.urlLauncher->opened[0].toString(), QStringLiteral("http://127.0.0.1:8787/start/55"));
}

TEST_F(PlansModelTest, PurchaseFailuresShowTheirMessages) {
  services->plans = seededPlans();
  auto model = openPage();

  ui.urlLauncher->succeeds = false;
  model->buySelectedPlan();
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("باز کردن درگاه زیبال ناموفق بود."));

  services->purchaseError = std::make_exception_ptr(
      VpnBillingException("آدرس درگاه زیبال از سرور دریافت نشد.", "INVALID_PAYMENT_RESPONSE", 200));
  model->buySelectedPlan();
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("آدرس درگاه زیبال از سرور دریافت نشد."));

  services->purchaseError = std::make_exception_ptr(std::runtime_error("Exception: خطای آزمایشی"));
  model->buySelectedPlan();
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("خطای آزمایشی"));
  EXPECT_EQ(model->selectedIndex(), 1);
  EXPECT_FALSE(model->isPurchasing());
}

TEST_F(PlansModelTest, WhileAPurchaseRunsTheSelectionAndTheButtonAreLocked) {
  services->plans = seededPlans();
  auto model = openPage();
  services->gate.close();
  model->buySelectedPlan();
  EXPECT_TRUE(model->isPurchasing());
  EXPECT_EQ(model->purchaseText(), QStringLiteral("در حال اتصال به زیبال..."));
  EXPECT_EQ(model->purchaseKind(), ui::ViewState::Purchase::paid);  // a ring hides its icon

  model->selectPlan(2);
  EXPECT_EQ(model->selectedIndex(), 1);
  model->buySelectedPlan();
  EXPECT_EQ(services->payments.size(), 1u);

  services->gate.release();
  EXPECT_FALSE(model->isPurchasing());
  EXPECT_EQ(ui.urlLauncher->opened.size(), 1u);

  model->selectPlan(0);
  services->gate.close();
  model->buySelectedPlan();
  EXPECT_EQ(model->purchaseText(), QStringLiteral("در حال فعال‌سازی..."));
  services->gate.release();
}

TEST_F(PlansModelTest, APageClosedMidRequestDisposesItsBillingAndDropsTheResults) {
  services->plans = seededPlans();
  auto model = openPage();
  services->gate.close();
  model->buySelectedPlan();
  model->refreshAll();
  EXPECT_EQ(services->gate.waiting(), 3);
  model.reset();
  EXPECT_EQ(services->disposed, 1);
  services->gate.release();
  EXPECT_TRUE(ui.urlLauncher->opened.empty());
  EXPECT_TRUE(ui.snackBars->shown.empty());
}

}  // namespace
}  // namespace tesmir::pages
