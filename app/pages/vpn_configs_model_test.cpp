// The configurations page model against doubles of its data and of the home screen's actions:
// tabs and titles, the usage and settings cards, selection kept across reloads, Select and Renew
// with their messages, the details sheet, and every guard while busy.

#include "pages/vpn_configs_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pages/page_tones.h"
#include "pages/testing/qt_printers.h"
#include "pages/testing/subscription_page_doubles.h"
#include "services/vpn_provision_repository.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using namespace testing;

// Fixed values the assertions rely on: two devices, a 50 GiB total with 1536 bytes used (shown as
// 1.5 KB and 0 percent), a payment amount that the settings row shows converted, and a start and
// an expiry around the fixture clock.
SavedVpnConfig subscription(std::string id, std::string planId) {
  SavedVpnConfig config;
  config.id = std::move(id);
  config.planId = std::move(planId);
  config.status = "active";
  config.maxDevices = 2;
  config.totalBytes = 50LL * 1024 * 1024 * 1024;
  config.usedBytes = 1536;
  config.paymentAmount = 1500000;
  config.startedAt = QDateTime(QDate(2025, 1, 1), QTime(10, 0));
  config.expiresAt = QDateTime(QDate(2025, 1, 31), QTime(10, 0));
  return config;
}

class ConfigsModelTest : public ::testing::Test {
 protected:
  ConfigsModelTest() {
    // The third plan id has no title in the catalogue, which exercises the fallback title.
    source->subscriptions = {subscription("sub-a", "monthly-50"),
                             subscription("sub-b", "quarterly-200"),
                             subscription("sub-c", "unknown-plan")};
    source->titles = {{"monthly-50", "ماهانه"}, {"quarterly-200", "فصلی"}};
    // A fixed clock between start and expiry makes the renew text's remaining time stable at ten
    // days.
    ui.clock =
        std::make_shared<ui::testing::ManualClock>(QDateTime(QDate(2025, 1, 20), QTime(12, 0)));
  }

  std::unique_ptr<VpnConfigsModel> openPage() {
    SubscriptionActions actions;
    // Both actions record the id before waiting on the shared `actionGate`. Closing that gate
    // holds the model's selecting or renewing flag up while a test probes the guards.
    actions.onSelectSubscription = [this](SavedVpnConfig config) -> QCoro::Task<> {
      selected.push_back(config.id);
      co_await actionGate.wait();
      if (actionError) std::rethrow_exception(actionError);
    };
    actions.onRenewSubscription = [this](SavedVpnConfig config) -> QCoro::Task<> {
      renewed.push_back(config.id);
      co_await actionGate.wait();
      if (actionError) std::rethrow_exception(actionError);
    };
    // The actions constructor leaves `_flows` null, so route arguments never replace these
    // actions.
    auto model = std::make_unique<VpnConfigsModel>(ui.services(), source, std::move(actions));
    // The source's gate starts open, so the first load has finished when openPage returns.
    model->open();
    return model;
  }

  ui::testing::UiDoubles ui;
  std::shared_ptr<FakeConfigsSource> source = std::make_shared<FakeConfigsSource>();
  std::vector<std::string> selected;
  std::vector<std::string> renewed;
  Gate actionGate;
  std::exception_ptr actionError;
};

TEST_F(ConfigsModelTest, TabsAndCardsOfTheShownSubscription) {
  auto model = openPage();
  EXPECT_FALSE(model->loading());
  EXPECT_EQ(model->countText(), QStringLiteral("3 مورد"));
  const QVariantList tabs = model->tabs();
  ASSERT_EQ(tabs.size(), 3);
  EXPECT_EQ(tabs[0].toMap()[QStringLiteral("title")], QStringLiteral("ماهانه"));
  EXPECT_EQ(tabs[0].toMap()[QStringLiteral("expiry")], QStringLiteral("تا 2025/01/31"));
  EXPECT_EQ(tabs[0].toMap()[QStringLiteral("devices")], QStringLiteral("2 دستگاه"));
  EXPECT_EQ(tabs[2].toMap()[QStringLiteral("title")], QStringLiteral("پلن VPN"));

  // Nothing was remembered, so chooseIndex falls back to 0 and the first subscription is shown.
  EXPECT_EQ(model->selectedIndex(), 0);
  EXPECT_EQ(model->selectedId(), std::optional<std::string>("sub-a"));
  const QVariantList rows = model->settingsRows();
  const char* expected[][2] = {{" = پلن", "ماهانه"},       {" = وضعیت", "active"},
                               {" = حداکثر دستگاه", "2"},  {" = شروع", "2025/01/01"},
                               {" = انقضا", "2025/01/31"}, {" = مبلغ", "150٬000 تومان"}};
  ASSERT_EQ(rows.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(rows[i].toMap()[QStringLiteral("label")], QString::fromUtf8(expected[i][0]));
    EXPECT_EQ(rows[i].toMap()[QStringLiteral("value")], QString::fromUtf8(expected[i][1]));
  }
  EXPECT_EQ(model->renewText(), QStringLiteral("تمدید ماهانه · 10 روز باقی‌مانده"));
  EXPECT_EQ(model->selectText(), QStringLiteral("مدیریت و اتصال به ماهانه"));
  // 1536 bytes of 50 GiB is a share far below 1 percent, and truncation prints 0.
  EXPECT_EQ(model->usage()[QStringLiteral("percentText")], QStringLiteral("0٪ مصرف شده"));
  EXPECT_EQ(model->usage()[QStringLiteral("used")], QStringLiteral("1.5 KB"));
  EXPECT_EQ(model->usage()[QStringLiteral("total")], QStringLiteral("50 GB"));

  // A plan without a title in the catalogue: "پلن VPN" everywhere.
  model->selectTab(2);
  // Tab 2's plan id is missing from the titles, so every text built from the title uses the
  // fallback.
  EXPECT_EQ(model->settingsRows()[0].toMap()[QStringLiteral("value")], QStringLiteral("پلن VPN"));
  EXPECT_EQ(model->selectText(), QStringLiteral("مدیریت و اتصال به پلن VPN"));
  EXPECT_TRUE(model->renewText().startsWith(QStringLiteral("تمدید پلن VPN")));
}

TEST_F(ConfigsModelTest, UsageShareAndTonesAtTheirBoundaries) {
  using ui::Tone;
  struct Case {
    std::int64_t total;
    std::int64_t used;
    const char* percent;
    Tone percentTone;
    Tone barTone;
    const char* remaining;
  };
  // Each row pins a boundary. A total of 0 gives share 0 even with bytes used. 700 and 701 of 1000
  // both print 70 because of truncation, yet the bar tone differs between them. 851 crosses the
  // 0.85 percent-tone line. 5000 used clamps to 100 percent and 0 remaining.
  const Case cases[] = {
      {0, 0, "0٪ مصرف شده", Tone::plain, Tone::positive, "0 B"},
      {0, 500, "0٪ مصرف شده", Tone::plain, Tone::positive, "0 B"},
      {1000, 700, "70٪ مصرف شده", Tone::plain, Tone::positive, "300 B"},
      {1000, 701, "70٪ مصرف شده", Tone::plain, Tone::caution, "299 B"},
      {1000, 851, "85٪ مصرف شده", Tone::danger, Tone::caution, "149 B"},
      {1000, 901, "90٪ مصرف شده", Tone::danger, Tone::danger, "99 B"},
      {1000, 5000, "100٪ مصرف شده", Tone::danger, Tone::danger, "0 B"},
  };
  for (const Case& c : cases) {
    SavedVpnConfig config;
    config.totalBytes = c.total;
    config.usedBytes = c.used;
    const QVariantMap usage = VpnConfigsModel::usageOf(config);
    EXPECT_EQ(usage[QStringLiteral("percentText")], QString::fromUtf8(c.percent)) << c.used;
    EXPECT_EQ(usage[QStringLiteral("percentTone")].value<Tone>(), c.percentTone) << c.used;
    EXPECT_EQ(usage[QStringLiteral("barTone")].value<Tone>(), c.barTone) << c.used;
    EXPECT_EQ(usage[QStringLiteral("remaining")], QString::fromUtf8(c.remaining)) << c.used;
  }
}

TEST_F(ConfigsModelTest, AReloadKeepsTheSelectionByIdElseByIndexElseTheFirst) {
  const auto list = [](std::initializer_list<const char*> ids) {
    std::vector<SavedVpnConfig> configs;
    for (const char* id : ids) configs.push_back(subscription(id, "p"));
    return configs;
  };
  struct Case {
    std::vector<SavedVpnConfig> subscriptions;
    std::optional<std::string> remembered;
    int previous;
    int expected;
  };
  const Case cases[] = {
      {list({"a", "b", "c"}), "c", 0, 2},  // found by id, wherever it moved
      {list({"a", "c"}), "b", 1, 1},       // gone: the same index
      {list({"a"}), "b", 1, 0},            // gone and the index is past the end: the first
      {list({"a", "b"}), std::nullopt, 1, 1},
      {{}, "a", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VpnConfigsModel::chooseIndex(c.subscriptions, c.remembered, c.previous), c.expected);
  }

  auto model = openPage();
  // Tab 1 remembers sub-b. The first reload still lists sub-b and keeps it by id. The second lists
  // neither, so index 1 is kept and the id moves to sub-y.
  model->selectTab(1);
  source->subscriptions = {subscription("sub-c", "x"), subscription("sub-b", "x")};
  model->reload();
  EXPECT_EQ(model->selectedIndex(), 1);
  EXPECT_EQ(model->selectedId(), std::optional<std::string>("sub-b"));
  source->subscriptions = {subscription("sub-z", "x"), subscription("sub-y", "x")};
  model->reload();
  EXPECT_EQ(model->selectedIndex(), 1);
  EXPECT_EQ(model->selectedId(), std::optional<std::string>("sub-y"));
}

TEST_F(ConfigsModelTest, AFailedLoadEmptiesThePageAndSaysWhy) {
  // The expected text below shows errorText printing the code before the message.
  source->error = std::make_exception_ptr(
      VpnProvisionException("دسترسی ندارید", std::string("UNAUTHORIZED"), 401));
  auto model = openPage();
  EXPECT_FALSE(model->loading());
  EXPECT_TRUE(model->tabs().isEmpty());
  EXPECT_FALSE(model->hasShown());
  EXPECT_FALSE(model->selectedId().has_value());
  EXPECT_EQ(model->selectText(), QStringLiteral("اشتراک فعال وجود ندارد"));
  ASSERT_EQ(ui.snackBars->shown.size(), 1u);
  EXPECT_EQ(ui.snackBars->last().text,
            QStringLiteral("خطا در خواندن اطلاعات VPN: UNAUTHORIZED: دسترسی ندارید"));
  EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::error);
}

TEST_F(ConfigsModelTest, TheSheetSelectsTheSubscriptionReloadsAndCloses) {
  auto model = openPage();
  model->selectTab(1);
  model->openDetails();
  ASSERT_EQ(ui.bottomSheets->shown.size(), 1u);
  const QVariantMap properties = ui.bottomSheets->shown[0].properties;
  EXPECT_EQ(properties[QStringLiteral("planTitle")], QStringLiteral("فصلی"));
  EXPECT_EQ(properties[QStringLiteral("expiryText")], QStringLiteral("انقضا: 2025/01/31"));
  // After selectTab(1) the stored id equals the shown id, so the sheet offers the already-selected
  // wording.
  EXPECT_EQ(properties[QStringLiteral("primaryText")], QStringLiteral("بروزرسانی و اتصال کانفیگ"));
  EXPECT_EQ(properties[QStringLiteral("renewText")], QStringLiteral("تمدید فصلی"));
  EXPECT_EQ(properties[QStringLiteral("actionsEnabled")], true);

  // The list comes back in another order: the selected subscription is followed.
  source->subscriptions = {subscription("sub-b", "quarterly-200"),
                           subscription("sub-a", "monthly-50")};
  // Holds the select action so that the busy guards can be probed while it runs.
  actionGate.close();
  model->selectFromSheet();
  EXPECT_TRUE(model->selecting());
  EXPECT_TRUE(ui.bottomSheets->isOpen());
  model->selectTab(0);  // ignored while selecting
  EXPECT_EQ(model->selectedIndex(), 1);
  model->selectFromSheet();  // and so is a second press
  model->renew();
  EXPECT_EQ(selected.size(), 1u);
  EXPECT_TRUE(renewed.empty());

  // Releasing runs the action, then the reload, then selection by id: sub-b now sits at index 0.
  actionGate.release();
  EXPECT_EQ(selected, std::vector<std::string>{"sub-b"});
  EXPECT_FALSE(model->selecting());
  EXPECT_EQ(model->selectedIndex(), 0);
  EXPECT_EQ(model->selectedId(), std::optional<std::string>("sub-b"));
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("اشتراک پلن «فصلی» انتخاب شد."));
  EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::success);
  // Select closes the sheet only after it finishes.
  EXPECT_FALSE(ui.bottomSheets->isOpen());
}

// Renewing opens the plans page: the sheet is closed before, so the page is not opened under it.
TEST_F(ConfigsModelTest, RenewingFromTheSheetClosesItBeforeThePlansPageOpens) {
  auto model = openPage();
  model->openDetails();
  ASSERT_TRUE(ui.bottomSheets->isOpen());
  actionGate.close();
  model->renewFromSheet();
  EXPECT_EQ(renewed, std::vector<std::string>{"sub-a"});
  EXPECT_TRUE(model->renewing());
  // Renew closes the sheet before calling the action, so the sheet is already shut while the
  // action is held.
  EXPECT_FALSE(ui.bottomSheets->isOpen()) << "the plans page opens under the sheet";
  actionGate.release();
  EXPECT_FALSE(model->renewing());
  // One close only: Renew does not close the sheet again at the end.
  EXPECT_EQ(ui.bottomSheets->closes, 1);
}

TEST_F(ConfigsModelTest, ASheetOpenedWhileBusyHasItsButtonsDisabled) {
  auto model = openPage();
  source->gate.close();
  model->reload();
  ASSERT_TRUE(model->loading());
  model->openDetails();
  ASSERT_EQ(ui.bottomSheets->shown.size(), 1u);
  EXPECT_EQ(ui.bottomSheets->shown[0].properties[QStringLiteral("actionsEnabled")], false);
  // The load still holds busy, so _run refuses the press and the action is never called.
  model->selectFromSheet();
  EXPECT_TRUE(selected.empty());
  source->gate.release();
  // Closing lets the pending _openDetails coroutine finish.
  ui.bottomSheets->close();  // nothing stays waiting on the sheet
}

TEST_F(ConfigsModelTest, FailuresOfSelectAndRenewAreReportedAndClearTheFlags) {
  auto model = openPage();
  actionError = std::make_exception_ptr(
      VpnProvisionException("ظرفیت دستگاه پر است", std::string("DEVICE_LIMIT_REACHED"), 409));
  model->openDetails();
  // With the gate open, a failing select finishes inside the call: a message, cleared flags and a
  // closed sheet.
  model->selectFromSheet();
  EXPECT_EQ(ui.snackBars->last().text,
            QStringLiteral("خطا در انتخاب اشتراک: DEVICE_LIMIT_REACHED: ظرفیت دستگاه پر است"));
  EXPECT_FALSE(model->busy());
  EXPECT_FALSE(ui.bottomSheets->isOpen());

  actionError = std::make_exception_ptr(std::runtime_error("no plans page"));
  // Renew from the page has no sheet, so only the message and the flag are checked.
  model->renew();
  EXPECT_EQ(renewed, std::vector<std::string>{"sub-a"});
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("خطا در شروع فرایند تمدید: no plans page"));
  EXPECT_FALSE(model->renewing());

  // A renewal that succeeds reloads and shows no message.
  actionError = nullptr;
  const std::size_t messages = ui.snackBars->shown.size();
  const int loads = source->loads;
  model->renew();
  // A successful renewal is followed by exactly one reload.
  EXPECT_EQ(source->loads, loads + 1);
  EXPECT_EQ(ui.snackBars->shown.size(), messages);
}

TEST_F(ConfigsModelTest, APageClosedWhileTheHomeScreenSelectsDropsTheResult) {
  auto model = openPage();
  actionGate.close();
  model->openDetails();
  model->selectFromSheet();
  // The model is destroyed while its action is held. After release, the `self` check stops the
  // reload and the message.
  model.reset();
  const int loads = source->loads;
  actionGate.release();
  EXPECT_EQ(source->loads, loads);
  EXPECT_TRUE(ui.snackBars->shown.empty());
  ui.bottomSheets->close();  // nothing stays waiting on the sheet
}

TEST_F(ConfigsModelTest, WithoutTheConnectionFlowsSelectingFailsWithAMessage) {
  VpnConfigsModel model(ui.services(), source,
                        VpnConfigsModel::actionsOf(nullptr, ui.navigator, QString()));
  model.open();
  model.openDetails();
  model.selectFromSheet();
  EXPECT_EQ(ui.snackBars->last().text,
            QStringLiteral("خطا در انتخاب اشتراک: Bad state: the connection's flows are gone"));
  EXPECT_FALSE(model.selecting());
}

}  // namespace
}  // namespace tesmir::pages
