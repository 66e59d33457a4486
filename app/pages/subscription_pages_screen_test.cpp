// The plans, configurations and profile pages and their sheets rendered off screen in their
// states: loading, error, empty, full; a subscription expired, near its limit, without traffic.
// Each state is saved under screenshots/; the key texts must be on screen, right to left.

#include <QTest>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "pages/profile_model.h"
#include "pages/subscription_details_model.h"
#include "pages/subscription_plans_model.h"
#include "pages/testing/subscription_page_doubles.h"
#include "pages/vpn_configs_model.h"
#include "shell/shell.h"
#include "ui/testing/screen_renderer.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using namespace testing;

// Bytes in one GiB, 1024 cubed; 50 * kGiB is the 50 GB limit the cards show.
constexpr std::int64_t kGiB = 1073741824;

// A price of zero marks the gift plan and picks its subtitle, gift icon and accent; any paid plan
// gets the bolt icon and the other accent.
VpnPlan plan(std::string id, std::string title, std::int64_t price, std::int64_t days,
             std::int64_t gb, std::int64_t devices, bool recommended = false) {
  VpnPlan p;
  p.id = std::move(id);
  p.title = std::move(title);
  p.subtitle = price > 0 ? "اینترنت امن و پرسرعت" : "تست سرعت و کیفیت نامحدود";
  p.priceToman = price;
  p.durationDays = days;
  p.trafficGb = gb;
  p.maxDevices = devices;
  p.isRecommended = recommended;
  p.iconKey = price > 0 ? "bolt" : "gift";
  p.accentColorHex = price > 0 ? "#77B7FF" : "#00E676";
  return p;
}

// Three plans in a fixed order: the gift at index 0, the recommended monthly at 1 and the
// quarterly at 2. Original prices drive the discount shown: 150,000 against 200,000 toman is 25%
// off.
std::vector<VpnPlan> catalogue() {
  VpnPlan monthly = plan("monthly-50", "ماهانه", 150000, 30, 50, 2, true);
  monthly.originalPriceToman = 200000;
  VpnPlan quarterly = plan("quarterly-200", "فصلی", 390000, 90, 200, 3);
  quarterly.originalPriceToman = 450000;
  quarterly.iconKey = "crown";
  quarterly.accentColorHex = "#B388FF";
  return {plan("free-trial", "هدیه", 0, 1, 1, 1), monthly, quarterly};
}

// Whether each of `runs` reads left to right inside the line on screen that holds it: a number
// with its unit inside a Persian line.
bool readsLeftToRight(const ui::testing::ScreenRenderer& screen, const QString& line,
                      std::initializer_list<QString> runs) {
  // True only when every run reads left to right inside the line; an empty list gives true.
  return std::all_of(runs.begin(), runs.end(),
                     [&](const QString& run) { return screen.readsLeftToRight(line, run); });
}

class SubscriptionPagesScreenTest : public ::testing::Test {
 protected:
  SubscriptionPagesScreenTest() {
    // A manual clock frozen at the moment the fixture is built, so counts such as days remaining
    // do not drift while a test runs.
    ui.clock = std::make_shared<ui::testing::ManualClock>(QDateTime::currentDateTime());
    // The page models' services were copied before the clock was replaced.
    pageUi.clock = ui.clock;
  }
  // Loads a QML page with the model passed as an initial property, named "model" unless another
  // name is given.
  bool show(const QString& file, QObject* model, const char* property = "model") {
    return screen.load(file, {{QString::fromLatin1(property), QVariant::fromValue(model)}});
  }
  void expectTexts(std::initializer_list<const char*> texts) {
    for (const char* text : texts) EXPECT_TRUE(screen.showsText(QString::fromUtf8(text))) << text;
  }

  // The shell is one instance for the whole process; closing its sheet and hiding its snack bar
  // keeps one test's overlays out of the next.
  ~SubscriptionPagesScreenTest() override {
    app::Shell::instance().sheets()->close();
    app::Shell::instance().snackBars()->hide();
  }
  // Sheets and snack bars go through the shell's own presenters and are drawn by their hosts over
  // the page, at the window's size, as the program shows them.
  void useShellHosts() {
    // Must be called before make: each model copies pageUi when it is built, so later changes
    // would not reach it.
    pageUi.bottomSheets = app::Shell::instance().services().bottomSheets;
    pageUi.snackBars = app::Shell::instance().services().snackBars;
  }
  // Both hosts must load; && stops at the first that fails.
  bool addHosts() {
    return screen.addHost(QStringLiteral("SheetHost")) &&
           screen.addHost(QStringLiteral("SnackBarHost"));
  }

  // The page models outlive the views that bind to them.
  template <typename Model, typename... Args>
  Model& make(Args&&... args) {
    // Every page model gets pageUi, with its replaced clock and any shell presenters, followed by
    // the test's own arguments.
    auto model = std::make_unique<Model>(pageUi, std::forward<Args>(args)...);
    Model& kept = *model;
    // The vector keeps ownership; the caller gets a reference that stays valid until the fixture
    // is destroyed.
    models.push_back(std::move(model));
    return kept;
  }

  ui::testing::UiDoubles ui;
  // Makes ui's services the current ones; declared after ui, so it is built after it and destroyed
  // before it.
  ui::testing::CurrentUiServicesScope scope{ui.services()};
  // The UI services the page models are made with.
  ui::UiServices pageUi = ui.services();
  std::vector<std::unique_ptr<QObject>> models;
  // Declared last, so the renderer and its views are destroyed before the models they bind to.
  ui::testing::ScreenRenderer screen;
};

// --- Plans ---

TEST_F(SubscriptionPagesScreenTest, PlansPageWhileLoading) {
  auto services = std::make_shared<FakePlansServices>();
  // A closed gate holds the plans fetch, keeping the page in its loading state; it is released at
  // the end so the pending task can finish.
  services->gate.close();
  SubscriptionPlansModel& model = make<SubscriptionPlansModel>(services);
  ASSERT_TRUE(show(QStringLiteral("pages/SubscriptionPlansPage.qml"), &model));
  screen.settle(300);
  screen.saveScreenshot(QStringLiteral("plans_loading"));
  expectTexts({"اشتراک و پلن‌ها", "اتصال امن و پرسرعت", "پلن مناسب خودت را انتخاب کن",
               "در حال دریافت پلن‌ها..."});
  // No purchase bar while the plans are still loading.
  EXPECT_FALSE(screen.findItem(QStringLiteral("purchaseBar")));
  services->gate.release();
}

TEST_F(SubscriptionPagesScreenTest, PlansPageWithAFailedFetchAndNoSubscription) {
  auto services = std::make_shared<FakePlansServices>();
  // The fetch throws this exception, and the page shows its text as it stands, beside the retry
  // button.
  services->plansError = std::make_exception_ptr(std::runtime_error("Connection refused"));
  SubscriptionPlansModel& model = make<SubscriptionPlansModel>(services);
  ASSERT_TRUE(show(QStringLiteral("pages/SubscriptionPlansPage.qml"), &model));
  screen.settle();
  screen.saveScreenshot(QStringLiteral("plans_error"));
  expectTexts({"Connection refused", "تلاش دوباره", "وضعیت فعلی: بدون اشتراک فعال",
               "یک پلن انتخاب کن تا دریافت کانفیگ و اتصال فعال شود."});
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("وضعیت فعلی: بدون اشتراک فعال")));
}

TEST_F(SubscriptionPagesScreenTest, PlansPageWithNoPlans) {
  auto services = std::make_shared<FakePlansServices>();
  SubscriptionPlansModel& model = make<SubscriptionPlansModel>(services);
  ASSERT_TRUE(show(QStringLiteral("pages/SubscriptionPlansPage.qml"), &model));
  screen.settle();
  screen.saveScreenshot(QStringLiteral("plans_empty"));
  expectTexts({"در حال حاضر پلن فعالی برای خرید وجود ندارد.",
               "حجم هر پلن برای کل دوره‌ی اعتبار محاسبه می‌شود. پس از فعال‌شدن پرداخت، میزان حجم "
               "مصرف‌شده و تاریخ انقضا در همین صفحه نمایش داده خواهد شد."});
  EXPECT_FALSE(screen.findItem(QStringLiteral("purchaseBar")));
  // With no plans and no bar, the end space is 28, against 108 below once plans are listed.
  EXPECT_EQ(screen.findItem(QStringLiteral("endSpace"))->implicitHeight(), 28);
}

TEST_F(SubscriptionPagesScreenTest, PlansPageWithPlansAndAnActiveSubscription) {
  auto services = std::make_shared<FakePlansServices>();
  services->plans = catalogue();
  VpnActiveSubscription active;
  active.id = "sub-1";
  active.planId = "monthly-50";
  active.status = "active";
  // Twenty-four days and one hour ahead, which the page counts as 25 days remaining.
  active.expiresAt = ui.clock->now().addDays(24).addSecs(3600);
  // 50 GiB limit with 12 used: 38 remaining, as the summary line expects.
  active.trafficLimitBytes = 50 * kGiB;
  active.usedBytes = 12 * kGiB;
  services->subscription = active;
  SubscriptionPlansModel& model = make<SubscriptionPlansModel>(services);
  ASSERT_TRUE(show(QStringLiteral("pages/SubscriptionPlansPage.qml"), &model));
  screen.settle();
  screen.saveScreenshot(QStringLiteral("plans_full"));
  expectTexts({"اشتراک فعال: ماهانه", "اعتبار: ۲۵ روز باقی‌مانده",
               "باقی‌مانده: ۳۸ گیگابایت (۱۲ گیگابایت مصرف شده از ۵۰ گیگابایت)", "پلن هدیه",
               "هدیه رایگان", "رایگان", "پلن ماهانه", "پیشنهاد ویژه", "۱۵۰٬۰۰۰ تومان",
               "۲۰۰٬۰۰۰ تومان", "۲۵٪ تخفیف", "۵۰ گیگ", "۱ ماهه (۳۰ روز)", "۲ دستگاه", "حجم اینترنت",
               "مدت اعتبار", "سقف اتصال", "خرید پلن ماهانه — ۱۵۰٬۰۰۰ تومان"});
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("اشتراک فعال: ماهانه")));
  EXPECT_TRUE(screen.readsBefore(QStringLiteral("پلن ماهانه"), QStringLiteral("پیشنهاد ویژه")));
  // The end space grows to 108 when plans are listed, against 28 with none.
  EXPECT_EQ(screen.findItem(QStringLiteral("endSpace"))->implicitHeight(), 108);
  // The three feature columns share the card's width (its first and last column lie far apart).
  EXPECT_GT(screen.sceneRectOf(QStringLiteral("حجم اینترنت")).center().x() -
                screen.sceneRectOf(QStringLiteral("سقف اتصال")).center().x(),
            400);

  // Choosing the free plan at index 0 turns the purchase button into its activation text.
  model.selectPlan(0);
  screen.settle();
  screen.saveScreenshot(QStringLiteral("plans_free_selected"));
  expectTexts({"فعال‌سازی پلن رایگان هدیه"});
}

// At the window's usual 720 pixels the purchase bar covers the lower cards while the list is at
// its top; scrolled to its end, the list shows its last plan card and the note below it whole,
// above the bar, and nothing of the list is drawn over the top bar.
TEST_F(SubscriptionPagesScreenTest, PlansPageScrollsItsLastCardClearOfThePurchaseBar) {
  auto services = std::make_shared<FakePlansServices>();
  services->plans = catalogue();
  SubscriptionPlansModel& model = make<SubscriptionPlansModel>(services);
  ASSERT_TRUE(show(QStringLiteral("pages/SubscriptionPlansPage.qml"), &model));
  screen.settle();
  QQuickItem* bar = screen.findItem(QStringLiteral("purchaseBar"));
  QQuickItem* list = screen.findItem(QStringLiteral("plansList"));
  ASSERT_TRUE(bar && list);
  // The bar's top edge in scene coordinates, which the last card must end above.
  const qreal barTop = bar->mapToScene(QPointF(0, 0)).y();
  // With the list at its top, the last card's price (the quarterly plan's) lies below the bar's
  // top.
  EXPECT_GT(screen.sceneRectOf(QStringLiteral("۳۹۰٬۰۰۰ تومان")).bottom(), barTop);

  // Scrolls to the end: contentY = contentHeight − height.
  list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
  screen.settle(200);
  screen.saveScreenshot(QStringLiteral("plans_scrolled_to_end"));
  EXPECT_LT(screen.sceneRectOf(QStringLiteral("۳۹۰٬۰۰۰ تومان")).bottom(), barTop);
  EXPECT_LT(screen.sceneRectOf(QStringLiteral("حجم هر پلن برای کل دوره‌ی اعتبار")).bottom(), barTop);
  // Clipping keeps list content from being drawn over the top bar.
  EXPECT_TRUE(list->clip());

  // A plan chosen low on the page is scrolled clear of the bar that appears with the choice.
  list->setProperty("contentY", 0);
  // With the list back at its top, index 0 is chosen first, then the last index, the quarterly
  // plan.
  model.selectPlan(0);
  model.selectPlan(static_cast<int>(services->plans.size()) - 1);
  screen.settle(300);
  screen.saveScreenshot(QStringLiteral("plans_last_selected"));
  EXPECT_LT(screen.sceneRectOf(QStringLiteral("۳۹۰٬۰۰۰ تومان")).bottom(), barTop);
}

TEST_F(SubscriptionPagesScreenTest, PlansPageInRenewalModeForAnExpiredSubscriptionNearItsLimit) {
  auto services = std::make_shared<FakePlansServices>();
  services->plans = catalogue();
  VpnActiveSubscription expired;
  expired.id = "sub-9";
  expired.planId = "quarterly-200";
  // Expired an hour ago, so the validity line reads as expired.
  expired.expiresAt = ui.clock->now().addSecs(-3600);
  // 200 GiB with 199 used leaves 1.0 GB, the remaining amount shown.
  expired.trafficLimitBytes = 200 * kGiB;
  expired.usedBytes = 199 * kGiB;
  services->subscription = expired;
  SubscriptionPlansModel& model = make<SubscriptionPlansModel>(services);
  // The route argument renewalSubscriptionId names the expired subscription, which puts the page
  // in renewal mode.
  ASSERT_TRUE(screen.load(
      QStringLiteral("pages/SubscriptionPlansPage.qml"),
      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)},
       {QStringLiteral("routeArguments"),
        QVariantMap{{QStringLiteral("renewalSubscriptionId"), QStringLiteral("sub-9")}}}}));
  screen.settle();
  // The gate is closed only after the plans have settled, so the purchase below hangs in progress
  // and its waiting text can be captured.
  services->gate.close();
  model.buySelectedPlan();
  screen.settle(300);
  screen.saveScreenshot(QStringLiteral("plans_renewal_purchasing"));
  expectTexts({"اعتبار: منقضی شده", "اشتراک فعال: فصلی",
               "باقی‌مانده: ۱.۰ گیگابایت (۱۹۹ گیگابایت مصرف شده از ۲۰۰ گیگابایت)",
               "در حال اتصال به زیبال..."});
  // Once the purchase finishes, the button shows the renewal text for the monthly plan at its
  // price.
  services->gate.release();
  screen.settle(200);
  expectTexts({"تمدید پلن ماهانه — ۱۵۰٬۰۰۰ تومان"});
}

// --- My configurations ---

SavedVpnConfig saved(std::string id, std::string planId, std::int64_t total, std::int64_t used,
                     const QDateTime& expires) {
  // Starts 30 days before it expires, with 2 devices. The page shows the 1,500,000 payment as
  // 150,000 toman, a tenth of the amount.
  SavedVpnConfig config;
  config.id = std::move(id);
  config.planId = std::move(planId);
  config.status = "active";
  config.maxDevices = 2;
  config.totalBytes = total;
  config.usedBytes = used;
  config.paymentAmount = 1500000;
  config.startedAt = expires.addDays(-30);
  config.expiresAt = expires;
  return config;
}

TEST_F(SubscriptionPagesScreenTest, ConfigsPageWhileLoadingAndEmpty) {
  auto source = std::make_shared<FakeConfigsSource>();
  source->gate.close();
  // Empty SubscriptionActions: the page is rendered without any actions.
  VpnConfigsModel& model = make<VpnConfigsModel>(source, SubscriptionActions{});
  ASSERT_TRUE(show(QStringLiteral("pages/VpnConfigsPage.qml"), &model));
  screen.settle(300);
  screen.saveScreenshot(QStringLiteral("configs_loading"));
  expectTexts({"اشتراک‌های فعال من", "در حال بارگذاری اشتراک‌ها...", "hourglass_empty"});
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("arrow_forward")));
  source->gate.release();
  screen.settle();
  screen.saveScreenshot(QStringLiteral("configs_empty"));
  expectTexts({"0 مورد", "هیچ اشتراک فعالی پیدا نشد",
               "اشتراک‌های فعال شما پس از خرید موفق در این بخش نمایش داده می‌شوند."});
}

TEST_F(SubscriptionPagesScreenTest, ConfigsPageWithSubscriptionsNearTheirLimitAndWithoutTraffic) {
  auto source = std::make_shared<FakeConfigsSource>();
  const QDateTime now = ui.clock->now();
  // sub-a has 46 of 50 GiB used, so 92% and 4.0 GB remaining. sub-b has zero traffic, so 0% and 0
  // B. sub-c has a plan id with no title and expires in three hours.
  source->subscriptions = {saved("sub-a", "monthly-50", 50 * kGiB, 46 * kGiB, now.addDays(12)),
                           saved("sub-b", "quarterly-200", 0, 0, now.addDays(80)),
                           saved("sub-c", "gone-plan", 10 * kGiB, 1536, now.addSecs(3 * 3600))};
  // Only two plan ids have titles, so sub-c falls back to the generic VPN plan title.
  source->titles = {{"monthly-50", "ماهانه"}, {"quarterly-200", "فصلی"}};
  VpnConfigsModel& model = make<VpnConfigsModel>(source, SubscriptionActions{});
  ASSERT_TRUE(show(QStringLiteral("pages/VpnConfigsPage.qml"), &model));
  screen.settle();
  screen.saveScreenshot(QStringLiteral("configs_near_limit"));
  expectTexts({"3 مورد",
               "ماهانه",
               "فصلی",
               "پلن VPN",
               "2 دستگاه",
               "وضعیت حجم و ترافیک",
               "92٪ مصرف شده",
               "46 GB",
               "4.0 GB",
               "50 GB",
               "تنظیمات اشتراک",
               " = پلن",
               " = وضعیت",
               " = حداکثر دستگاه",
               " = شروع",
               " = انقضا",
               " = مبلغ",
               "150٬000 تومان",
               "تمدید ماهانه · 12 روز باقی‌مانده",
               "مدیریت و اتصال به ماهانه"});
  // The label comes before its amount along the line.
  EXPECT_TRUE(screen.readsBefore(QStringLiteral(" = مبلغ"), QStringLiteral("150٬000 تومان")));
  // Used, remaining and total share the card's width.
  EXPECT_GT(screen.sceneRectOf(QStringLiteral("46 GB")).center().x() -
                screen.sceneRectOf(QStringLiteral("50 GB")).center().x(),
            400);

  // Tab 1 shows sub-b, the subscription without traffic.
  model.selectTab(1);
  screen.settle();
  screen.saveScreenshot(QStringLiteral("configs_without_traffic"));
  expectTexts({"0٪ مصرف شده", "0 B", "تمدید فصلی · 80 روز باقی‌مانده"});

  // Tab 2 shows sub-c, which ends within the day, so its renewal line says it expires today.
  model.selectTab(2);
  screen.settle();
  screen.saveScreenshot(QStringLiteral("configs_expiring_today"));
  expectTexts({"تمدید پلن VPN · امروز منقضی می‌شود", "مدیریت و اتصال به پلن VPN"});
}

TEST_F(SubscriptionPagesScreenTest, ConfigsDetailsSheet) {
  auto source = std::make_shared<FakeConfigsSource>();
  source->subscriptions = {
      saved("sub-a", "monthly-50", 50 * kGiB, kGiB, ui.clock->now().addDays(12))};
  source->titles = {{"monthly-50", "ماهانه"}};
  // Called before make, so the model's sheets and snack bars go through the shell.
  useShellHosts();
  VpnConfigsModel& model = make<VpnConfigsModel>(source, SubscriptionActions{});
  ASSERT_TRUE(show(QStringLiteral("pages/VpnConfigsPage.qml"), &model));
  // Hosts are added after the page, so sheets and snack bars are drawn over it.
  ASSERT_TRUE(addHosts());
  screen.settle();
  model.openDetails();
  screen.settle();
  screen.saveScreenshot(QStringLiteral("configs_details_sheet"));
  expectTexts({"بروزرسانی و اتصال کانفیگ", "تمدید ماهانه"});
  // Over the page, its buttons inside the window.
  EXPECT_TRUE(screen.fitsInWindow(QStringLiteral("بروزرسانی و اتصال کانفیگ")));
  EXPECT_TRUE(screen.fitsInWindow(QStringLiteral("تمدید ماهانه")));
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("انقضا: ")));
}

// The page opens while its subscriptions load (the cards below have never been laid out); when
// they arrive the usage and settings lists are rebuilt, and their old rows are deleted before the
// page lays itself out again. No layout may still measure the deleted rows then: Qt 6.4's layouts
// crashed the program here when a Repeater's rows sat directly in a layout inside a card.
TEST_F(SubscriptionPagesScreenTest, ConfigsPageLaysOutListsRebuiltWhileItLoaded) {
  auto source = std::make_shared<FakeConfigsSource>();
  const QDateTime now = ui.clock->now();
  source->subscriptions = {saved("sub-a", "monthly-50", 50 * kGiB, 46 * kGiB, now.addDays(12)),
                           saved("sub-b", "quarterly-200", 200 * kGiB, 3 * kGiB, now.addDays(80))};
  source->titles = {{"monthly-50", "ماهانه"}, {"quarterly-200", "فصلی"}};
  // Closed before the page loads, so the page first lays out without its cards.
  source->gate.close();
  VpnConfigsModel& model = make<VpnConfigsModel>(source, SubscriptionActions{});
  ASSERT_TRUE(show(QStringLiteral("pages/VpnConfigsPage.qml"), &model));
  screen.settle(100);
  source->gate.release();
  // Runs pending deleteLater calls now, so the old rows are gone before the next layout pass.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  screen.settle(100);
  model.selectTab(1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  screen.settle();
  screen.saveScreenshot(QStringLiteral("configs_after_loading"));
  // 3 of 200 GiB used leaves 197 GB remaining on the second card.
  expectTexts({"1٪ مصرف شده", "197 GB", "200 GB", "تمدید فصلی · 80 روز باقی‌مانده"});
  // The rebuilt rows are laid out across their card.
  EXPECT_TRUE(screen.readsBefore(QStringLiteral(" = مبلغ"), QStringLiteral("150٬000 تومان")));
  EXPECT_TRUE(screen.readsBefore(QStringLiteral("197 GB"), QStringLiteral("200 GB")));
}

// --- Profile ---

UserSubscriptionItem item(std::string id, std::string status, std::int64_t total,
                          std::int64_t used) {
  UserSubscriptionItem i;
  i.id = std::move(id);
  i.status = std::move(status);
  i.trafficBytes = total;
  i.usedBytes = used;
  return i;
}

TEST_F(SubscriptionPagesScreenTest, ProfilePageWhileLoadingAndAfterAFailure) {
  auto services = std::make_shared<FakeProfileServices>();
  // The gate holds the failing fetch, so the loading state is captured before the error.
  services->profileGate.close();
  services->profileError = std::make_exception_ptr(std::runtime_error("Connection refused"));
  ProfileModel& model = make<ProfileModel>(services);
  ASSERT_TRUE(show(QStringLiteral("pages/ProfilePage.qml"), &model));
  screen.settle(300);
  screen.saveScreenshot(QStringLiteral("profile_loading"));
  expectTexts({"پروفایل کاربری", "در حال دریافت پروفایل..."});
  services->profileGate.release();
  screen.settle();
  screen.saveScreenshot(QStringLiteral("profile_error"));
  expectTexts({"دریافت اطلاعات ناموفق بود", "Connection refused", "تلاش مجدد"});
}

TEST_F(SubscriptionPagesScreenTest, ProfilePageWithSubscriptionsInEveryState) {
  auto services = std::make_shared<FakeProfileServices>();
  // Three states: 12 of 50 GiB is 24%, 10 of 10 is 100% and quota exceeded, and 0 of 0 is 0%. The
  // upper-case status still reads as expired, and the long id is cut to its first eight
  // characters.
  services->profile = {"sara",
                       "sara@tesmir.test",
                       {item("6650a1b2c3d4e5f6", "active", 50 * kGiB, 12 * kGiB),
                        item("sub-quota1", "quota_exceeded", 10 * kGiB, 10 * kGiB),
                        item("sub-old", "EXPIRED", 0, 0)}};
  ProfileModel& model = make<ProfileModel>(services);
  ASSERT_TRUE(show(QStringLiteral("pages/ProfilePage.qml"), &model));
  screen.settle();
  screen.saveScreenshot(QStringLiteral("profile_full"));
  expectTexts({"S", "sara", "sara@tesmir.test", "اشتراک‌های شما (3)", "اشتراک VPN", "فعال",
               "حجم تمام شده", "منقضی شده", "6650a1b2...",
               "مصرف: \u206612.0 GB\u2069 از \u206650.0 GB\u2069", "24٪", "100٪", "0٪"});
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("اشتراک‌های شما (3)")));
  // The name and the e-mail end right beside the initial, whatever way their text reads.
  const QQuickItem* initial = screen.findItem(QStringLiteral("initialBadge"));
  ASSERT_NE(initial, nullptr);
  // Left edge of the badge's parent in scene coordinates; the name and the e-mail must end within
  // 24 pixels to its left.
  const qreal initialLeft = initial->parentItem()->mapToScene(QPointF(0, 0)).x();
  for (const char* line : {"userName", "userEmail"}) {
    const QQuickItem* item = screen.findItem(QString::fromLatin1(line));
    ASSERT_NE(item, nullptr) << line;
    const QRectF painted = ui::testing::ScreenRenderer::paintedSceneRect(item);
    EXPECT_GE(painted.right(), initialLeft - 24) << line;
    EXPECT_LE(painted.right(), initialLeft) << line;
  }
  EXPECT_TRUE(readsLeftToRight(screen, QStringLiteral("مصرف: "),
                               {QStringLiteral("12.0 GB"), QStringLiteral("50.0 GB")}));

  // An empty profile falls back to the default initial and user name and to the empty list texts.
  services->profile = {"", "", {}};
  model.reload();
  screen.settle();
  screen.saveScreenshot(QStringLiteral("profile_empty"));
  expectTexts({"U", "کاربر تسمیر", "اشتراک‌های شما (0)", "هیچ اشتراکی پیدا نشد",
               "پس از خرید اشتراک، اطلاعات آن در این قسمت نمایش داده می‌شود."});
}

TEST_F(SubscriptionPagesScreenTest, ProfileDetailsSheetWithDevices) {
  auto profileServices = std::make_shared<FakeProfileServices>();
  profileServices->profile = {
      "sara", "sara@tesmir.test", {item("6650a1b2c3d4e5f6", "active", 50 * kGiB, 47 * kGiB)}};
  // With this config held, the active device's card shows a VLESS link built from it.
  VpnConfig config;
  config.host = "vpn.tesmir.example";
  config.port = 443;
  config.network = "ws";
  config.path = "/ws";
  config.security = "tls";
  config.isActive = true;
  profileServices->config = config;
  VpnDevice laptop;
  laptop.subscriptionId = "6650a1b2c3d4e5f6";
  laptop.deviceId = "a1b2c3d4-laptop";
  laptop.deviceName = "laptop";
  laptop.vlessUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";
  laptop.status = "active";
  laptop.isActive = true;
  // A copy of laptop, without a name and revoked; its card shows the unnamed-device text,
  // inactive, and no link.
  VpnDevice old = laptop;
  old.deviceId = "e5f6a7b8-phone";
  old.deviceName = "";
  old.status = "revoked";
  old.isActive = false;
  profileServices->devices = {laptop, old};
  useShellHosts();
  ProfileModel& model = make<ProfileModel>(profileServices);
  ASSERT_TRUE(show(QStringLiteral("pages/ProfilePage.qml"), &model));
  ASSERT_TRUE(addHosts());
  screen.settle();
  // Opens the details sheet for the first subscription, whose model loads the config and then the
  // devices.
  model.openDetails(0);
  screen.settle();
  screen.saveScreenshot(QStringLiteral("profile_details_sheet"));
  // 47 of 50 GiB used gives 94.0%.
  expectTexts({"جزئیات اشتراک", "فعال", "شناسه اشتراک:", "6650a1b2c3d4e5f6",
               "مصرف: \u206647.0 GB / 50.0 GB\u2069", "94.0%", "دستگاه‌های متصل به این پلن",
               "laptop", "ID: a1b2c3d4-laptop", "لینک اتصال آماده است", "دستگاه بدون نام",
               "غیرفعال", "لینک اتصال قابل تولید نیست"});
  // The link's beginning; the rest runs under the card's edge.
  EXPECT_TRUE(screen.showsTextContaining(
      QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@")));
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("جزئیات اشتراک")));
  // The sheet's line (the page's own usage line lies under the sheet).
  EXPECT_TRUE(readsLeftToRight(screen, QStringLiteral("مصرف: 47.0 GB /"),
                               {QStringLiteral("47.0 GB / 50.0 GB")}));

  // The copy confirmation is drawn over the sheet, and its button takes the press.
  QQuickItem* copy = screen.findItem(QStringLiteral("copyLinkButton"));
  ASSERT_NE(copy, nullptr);
  // Clicks the centre of the first card's copy button.
  QTest::mouseClick(&screen.view(), Qt::LeftButton, {},
                    copy->mapToScene(QPointF(copy->width() / 2, copy->height() / 2)).toPoint());
  screen.settle();
  screen.saveScreenshot(QStringLiteral("profile_details_sheet_copied"));
  EXPECT_TRUE(screen.showsText(QStringLiteral("لینک VLESS دستگاه «laptop» کپی شد.")));
  QQuickItem* bar = screen.findItem(QStringLiteral("snackBar"));
  ASSERT_NE(bar, nullptr);
  // The snack bar must be stacked over the sheet, not hidden under it.
  EXPECT_TRUE(ui::testing::ScreenRenderer::drawnAbove(bar, copy));
  // The success bar has no timeout, so it stays until its action is pressed.
  QTest::mouseClick(&screen.view(), Qt::LeftButton, {},
                    screen.sceneRectOf(QStringLiteral("باشه")).center().toPoint());
  screen.settle(400);
  EXPECT_FALSE(app::Shell::instance().snackBars()->shown());
  // Pressing the bar's action hides only the bar; the sheet stays open.
  EXPECT_NE(screen.findItem(QStringLiteral("copyLinkButton")), nullptr) << "the sheet closed";

  // With the config gone, the sheet is closed and reopened so that a fresh load finds no usable
  // config and shows the warning.
  profileServices->config.reset();
  app::Shell::instance().sheets()->close();
  screen.settle(400);
  model.openDetails(0);
  screen.settle();
  screen.saveScreenshot(QStringLiteral("profile_details_sheet_no_server"));
  expectTexts({"کانفیگ فعال و معتبر VPN برای ساخت لینک اتصال پیدا نشد."});
}

// Each page's lists rebuilt (a reload with new data) and their old rows deleted, then the window
// narrowed before the page lays itself out again: the page's own layouts are resized first and must
// not measure the deleted rows (a crash in Qt 6.4 while the rows sat directly in those layouts).
TEST_F(SubscriptionPagesScreenTest, PagesNarrowedRightAfterTheirListsWereRebuilt) {
  auto plansServices = std::make_shared<FakePlansServices>();
  plansServices->plans = catalogue();
  SubscriptionPlansModel& plans = make<SubscriptionPlansModel>(plansServices);
  auto profileServices = std::make_shared<FakeProfileServices>();
  profileServices->profile = {
      "sara",
      "sara@tesmir.test",
      {item("6650a1b2c3d4e5f6", "active", 50 * kGiB, 12 * kGiB), item("sub-old", "EXPIRED", 0, 0)}};
  ProfileModel& profile = make<ProfileModel>(profileServices);
  auto source = std::make_shared<FakeConfigsSource>();
  source->subscriptions = {
      saved("sub-a", "monthly-50", 50 * kGiB, 46 * kGiB, ui.clock->now().addDays(12))};
  VpnConfigsModel& configs = make<VpnConfigsModel>(source, SubscriptionActions{});

  // One page to check: its QML file, its model, a call that reloads it with changed data, and a
  // text that must still show afterwards.
  struct Page {
    const char* file;
    QObject* model;
    std::function<void()> rebuild;
    const char* shown;
  };
  const Page pages[] = {
      {"pages/SubscriptionPlansPage.qml", &plans,
       [&] {
         // A changed price makes the reload bring new data, so the list is rebuilt.
         plansServices->plans[1].priceToman += 1000;
         plans.loadPlans();
       },
       "پلن فصلی"},
      {"pages/ProfilePage.qml", &profile,
       [&] {
         profileServices->profile.subscriptions[0].usedBytes += kGiB;
         profile.reload();
       },
       "منقضی شده"},
      {"pages/VpnConfigsPage.qml", &configs,
       [&] {
         source->subscriptions[0].usedBytes += kGiB;
         configs.reload();
       },
       " = مبلغ"},
  };
  for (const Page& page : pages) {
    SCOPED_TRACE(page.file);
    ASSERT_TRUE(show(QString::fromLatin1(page.file), page.model));
    screen.settle(200);
    // For each width: rebuild, run the deferred deletes, then resize before any settle, so the
    // resize meets the old rows already deleted.
    for (const int width : {720, 560}) {
      page.rebuild();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      screen.root()->setWidth(width);
    }
    screen.settle(200);
    // The page still shows its text after the rebuilds and the narrowing.
    EXPECT_TRUE(screen.showsText(QString::fromUtf8(page.shown)));
  }
}

}  // namespace
}  // namespace tesmir::pages
