// The profile page model and its details sheet against a backend double: the header, the
// subscription cards, the sheet's server configuration and devices with their links, copying a
// link, and sign-out.

#include "pages/profile_model.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "pages/subscription_details_model.h"
#include "pages/testing/qt_printers.h"
#include "pages/testing/subscription_page_doubles.h"
#include "services/vpn_devices_repository.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using namespace testing;

// This is a configuration the details model treats as usable. A default-constructed VpnConfig is
// not usable, as the missing-server test shows.
VpnConfig usableConfig() {
  VpnConfig config;
  config.host = "127.0.0.1";
  config.port = 20443;
  config.network = "tcp";
  config.security = "none";
  config.isActive = true;
  config.remarkPrefix = "Tesmir";
  return config;
}

// Every device belongs to sub-active-1, the id of the fixture's only subscription. An inactive
// device gets the status revoked.
VpnDevice device(std::string id, std::string name, std::string uuid, bool active = true) {
  VpnDevice d;
  d.subscriptionId = "sub-active-1";
  d.deviceId = std::move(id);
  d.deviceName = std::move(name);
  d.vlessUuid = std::move(uuid);
  d.status = active ? "active" : "revoked";
  d.isActive = active;
  return d;
}

UserSubscriptionItem item(std::string id, std::string status, std::int64_t total,
                          std::int64_t used) {
  UserSubscriptionItem i;
  i.id = std::move(id);
  i.status = std::move(status);
  i.trafficBytes = total;
  i.usedBytes = used;
  return i;
}

class ProfileModelTest : public ::testing::Test {
 protected:
  // The fixture has one subscription of 1 MiB with 512 KiB used, so the details sheet shows 50.0%
  // and a "512.0 KB / 1.0 MB" usage line.
  ProfileModelTest() {
    services->profile = {
        "سارا", "sara@tesmir.test", {item("sub-active-1", "active", 1024 * 1024, 512 * 1024)}};
  }
  std::unique_ptr<ProfileModel> openPage() {
    // open() starts the load. Unless a gate is closed, the double answers at once, so the profile
    // is in place when this returns.
    auto model = std::make_unique<ProfileModel>(ui.services(), services);
    model->open();
    return model;
  }
  // The details model the page handed to the sheet.
  SubscriptionDetailsModel* sheetDetails(int index = -1) {
    const auto& sheets = ui.bottomSheets->shown;
    // Each show() call is kept in order. The default of -1 picks the latest sheet, which tests
    // that open several sheets rely on.
    const auto& sheet = index < 0 ? sheets.back() : sheets.at(static_cast<std::size_t>(index));
    return qobject_cast<SubscriptionDetailsModel*>(
        sheet.properties.value(QStringLiteral("details")).value<QObject*>());
  }

  ui::testing::UiDoubles ui;
  std::shared_ptr<FakeProfileServices> services = std::make_shared<FakeProfileServices>();
};

TEST_F(ProfileModelTest, TheHeaderShowsTheUsersInitialNameAndEmail) {
  struct Case {
    const char* name;
    const char* initial;
    const char* shown;
  };
  // Names are trimmed before use, so spaces at either end vanish. An empty or blank name falls
  // back to "U" and the default display name, and a non-Latin first letter is kept as it is.
  const Case cases[] = {{"sara", "S", "sara"},
                        {"  ali reza ", "A", "ali reza"},
                        {"", "U", "کاربر تسمیر"},
                        {"   ", "U", "کاربر تسمیر"},
                        {"سارا", "س", "سارا"}};
  for (const Case& c : cases) {
    services->profile.name = c.name;
    auto model = openPage();
    EXPECT_EQ(model->initial(), QString::fromUtf8(c.initial)) << c.name;
    EXPECT_EQ(model->displayName(), QString::fromUtf8(c.shown)) << c.name;
    EXPECT_EQ(model->email(), QStringLiteral("sara@tesmir.test"));
  }
}

TEST_F(ProfileModelTest, SubscriptionCardsShowStatusIdUsageAndShare) {
  struct Case {
    const char* id;
    const char* status;
    std::int64_t total;
    std::int64_t used;
    const char* statusText;
    ui::Tone statusTone;
    const char* shortId;
    const char* usage;
    const char* percent;
    ui::Tone barTone;
  };
  using enum ui::Tone;
  // Each amount with its unit is a left-to-right isolate (U+2066 ... U+2069).
  const Case cases[] = {
      {"12345678", "active", 1024, 0, "فعال", positive, "12345678",
       "مصرف: \u20660 B\u2069 از \u20661.0 KB\u2069", "0٪", positive},
      {"123456789", "EXPIRED", 1000, 705, "منقضی شده", danger, "12345678...",
       "مصرف: \u2066705.0 B\u2069 از \u20661000.0 B\u2069", "71٪", caution},
      {"sub-q", "quota_exceeded", 1000, 2000, "حجم تمام شده", warning, "sub-q",
       "مصرف: \u20662.0 KB\u2069 از \u20661000.0 B\u2069", "100٪", danger},
      {"sub-p", "pending", 0, 0, "pending", muted, "sub-p",
       "مصرف: \u20660 B\u2069 از \u20660 B\u2069", "0٪", positive},
  };
  // The cases trace as follows. 705 of 1000 is a share just above 0.7, giving a caution bar and
  // 71٪. 2000 used of 1000 shows 100٪ with a danger bar. 0 of 0 gives 0٪ with a positive bar.
  // "EXPIRED" matches in any letter case, and the nine-character id is cut to eight plus an
  // ellipsis.
  for (const Case& c : cases) {
    const QVariantMap card = ProfileModel::subscriptionCard(item(c.id, c.status, c.total, c.used));
    EXPECT_EQ(card[QStringLiteral("status")], QString::fromUtf8(c.statusText)) << c.id;
    EXPECT_EQ(card[QStringLiteral("statusTone")].value<ui::Tone>(), c.statusTone) << c.id;
    EXPECT_EQ(card[QStringLiteral("shortId")], QString::fromUtf8(c.shortId));
    EXPECT_EQ(card[QStringLiteral("usage")], QString::fromUtf8(c.usage)) << c.id;
    EXPECT_EQ(card[QStringLiteral("percent")], QString::fromUtf8(c.percent)) << c.id;
    EXPECT_EQ(card[QStringLiteral("barTone")].value<ui::Tone>(), c.barTone) << c.id;
  }

  // A page holding the fixture's single subscription yields one card and a count of 1 in its
  // heading.
  auto model = openPage();
  EXPECT_EQ(model->subscriptionsHeading(), QStringLiteral("اشتراک‌های شما (1)"));
  EXPECT_EQ(model->subscriptions().size(), 1);
}

TEST_F(ProfileModelTest, AFailedLoadShowsTheErrorAndOnlyTheLatestLoadCounts) {
  // The first load fails, so loading ends with the exception's text as loadError.
  services->profileError = std::make_exception_ptr(std::runtime_error("Connection refused"));
  auto model = openPage();
  EXPECT_FALSE(model->loading());
  EXPECT_EQ(model->loadError(), QStringLiteral("Connection refused"));

  // Two reloads on their way: the first to answer is not the latest, so it changes nothing.
  services->profileError = nullptr;
  // With the gate closed, both reloads wait inside fetchUserProfile, taking generations 2 and 3.
  services->profileGate.close();
  model->reload();
  model->reload();
  // Each reload clears the error and sets loading before it waits.
  EXPECT_TRUE(model->loading());
  EXPECT_EQ(model->loadError(), QString());
  // Releasing the gate lets both fetches answer. The generation-2 result is dropped and the
  // generation-3 result fills the page, and the count of three loads shows that both reached the
  // services.
  services->profileGate.release();
  EXPECT_FALSE(model->loading());
  EXPECT_EQ(model->displayName(), QStringLiteral("سارا"));
  EXPECT_EQ(services->profileLoads, 3);
}

TEST_F(ProfileModelTest, TheDetailsSheetListsTheDevicesWithTheirLinks) {
  services->config = usableConfig();
  services->devices = {device("this-device-0001", "laptop", "uuid-1"),
                       device("old-device-0002", "", "uuid-2", false),
                       device("no-uuid-device-03", "phone", "")};
  auto model = openPage();
  // Holding back the configuration fetch keeps the sheet's model in its loading state for the
  // checks below.
  services->configGate.close();
  model->openDetails(0);
  ASSERT_EQ(ui.bottomSheets->shown.size(), 1u);
  const ui::SheetOptions options = ui.bottomSheets->shown[0].options;
  EXPECT_DOUBLE_EQ(options.initialFraction, 0.75);
  EXPECT_DOUBLE_EQ(options.minFraction, 0.5);
  EXPECT_DOUBLE_EQ(options.maxFraction, 0.95);
  EXPECT_TRUE(options.draggable);

  SubscriptionDetailsModel* details = sheetDetails();
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->configLoading());
  EXPECT_EQ(details->subscriptionId(), QStringLiteral("sub-active-1"));
  EXPECT_EQ(details->usage(), QStringLiteral("مصرف: \u2066512.0 KB / 1.0 MB\u2069"));
  EXPECT_EQ(details->percent(), QStringLiteral("50.0%"));
  // Devices are requested only after the configuration has arrived, and just once, for the card's
  // subscription id.
  services->configGate.release();
  EXPECT_FALSE(details->configLoading());
  EXPECT_FALSE(details->devicesLoading());
  EXPECT_EQ(services->deviceRequests, std::vector<std::string>{"sub-active-1"});

  const QVariantList devices = details->devices();
  ASSERT_EQ(devices.size(), 3);
  EXPECT_EQ(devices[0].toMap()[QStringLiteral("name")], QStringLiteral("laptop"));
  EXPECT_EQ(devices[0].toMap()[QStringLiteral("idText")], QStringLiteral("ID: this-device-0001"));
  EXPECT_EQ(devices[0].toMap()[QStringLiteral("active")], true);
  // The link joins the device's VLESS id with the config's host, port, network and security, and
  // its fragment joins the remark prefix and the device name.
  EXPECT_EQ(devices[0].toMap()[QStringLiteral("link")],
            QStringLiteral("vless://uuid-1@127.0.0.1:20443?encryption=none&type=tcp&security=none"
                           "&sni=127.0.0.1&host=127.0.0.1#Tesmir%20%E2%80%A2%20laptop"));
  // An unnamed device gets a fallback name, and an inactive device gets no link.
  EXPECT_EQ(devices[1].toMap()[QStringLiteral("name")], QStringLiteral("دستگاه بدون نام"));
  EXPECT_EQ(devices[1].toMap()[QStringLiteral("active")], false);
  EXPECT_EQ(devices[1].toMap()[QStringLiteral("link")], QString());
  // Active but without a VLESS identifier: no link.
  EXPECT_EQ(devices[2].toMap()[QStringLiteral("active")], true);
  EXPECT_EQ(devices[2].toMap()[QStringLiteral("link")], QString());

  // A copy puts the link on the clipboard and confirms it in a snack bar with duration 0, which
  // stays until dismissed.
  details->copyLink(0);
  EXPECT_EQ(ui.clipboard->text(), devices[0].toMap()[QStringLiteral("link")].toString());
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("لینک VLESS دستگاه «laptop» کپی شد."));
  EXPECT_EQ(ui.snackBars->last().actionText, QStringLiteral("باشه"));
  EXPECT_EQ(ui.snackBars->last().durationMs, 0);

  // A device without a link shows a 4000 ms message and leaves the clipboard unchanged.
  details->copyLink(2);
  EXPECT_EQ(ui.snackBars->last().text,
            QStringLiteral("لینک اتصال برای این دستگاه قابل تولید نیست."));
  EXPECT_EQ(ui.snackBars->last().durationMs, 4000);
  EXPECT_EQ(ui.clipboard->text(), devices[0].toMap()[QStringLiteral("link")].toString());
  ui.bottomSheets->close();  // nothing stays waiting on the sheet
}

TEST_F(ProfileModelTest, TheSheetWarnsWithoutAUsableServerAndReportsDeviceFailures) {
  auto model = openPage();
  // No configuration at all, then one that is not usable: the warning, and no device request.
  for (std::optional<VpnConfig> config : {std::optional<VpnConfig>(), std::optional(VpnConfig())}) {
    services->config = config;
    model->openDetails(0);
    // configMissing is set both for an absent configuration and for an unusable one.
    EXPECT_TRUE(sheetDetails()->configMissing());
    EXPECT_TRUE(services->deviceRequests.empty());
    ui.bottomSheets->close();
  }

  services->config = usableConfig();
  services->devicesError = std::make_exception_ptr(
      VpnDevicesException("پاسخ Function خالی است.", std::string("EMPTY_FUNCTION_RESPONSE")));
  model->openDetails(0);
  EXPECT_EQ(sheetDetails()->devicesError(),
            QStringLiteral(
                "خطا در دریافت لیست دستگاه‌ها: EMPTY_FUNCTION_RESPONSE: پاسخ Function خالی است."));
  // A device error does not count as a missing server.
  EXPECT_FALSE(sheetDetails()->configMissing());
  ui.bottomSheets->close();  // nothing stays waiting on the sheet
}

TEST_F(ProfileModelTest, SignOutAsksFirstThenClearsTheConnectionAndGoesToLogin) {
  auto model = openPage();
  // A declined dialog must call no service and navigate nowhere.
  ui.dialogs->queueAnswer(false);
  model->signOut();
  ASSERT_EQ(ui.dialogs->asked.size(), 1u);
  EXPECT_EQ(ui.dialogs->asked[0].title, QStringLiteral("خروج از حساب"));
  EXPECT_TRUE(ui.dialogs->asked[0].destructive);  // its confirm button is drawn as such
  EXPECT_EQ(ui.dialogs->asked[0].confirmText, QStringLiteral("خروج"));
  EXPECT_EQ(ui.dialogs->asked[0].cancelText, QStringLiteral("انصراف"));
  EXPECT_TRUE(services->calls.empty());
  EXPECT_TRUE(ui.navigator->replacements.empty());

  ui.dialogs->queueAnswer(true);
  model->signOut();
  // Once confirmed, the connection is cleared before logout, and then the whole stack is replaced
  // by the login route.
  EXPECT_EQ(services->calls, (std::vector<std::string>{"clear", "logout"}));
  EXPECT_EQ(ui.navigator->replacements, std::vector<QString>{QStringLiteral("/login")});
}

// While signing out the page stays (back does nothing) and a second press starts nothing; the
// login screen follows even if the page was closed meanwhile.
TEST_F(ProfileModelTest, SigningOutIsBusyAndEndsOnTheLoginScreen) {
  auto model = openPage();
  // The held logout keeps the model in its signing-out state.
  services->logoutGate.close();
  ui.dialogs->queueAnswer(true);
  model->signOut();
  EXPECT_TRUE(model->signingOut());
  model->back();
  // Neither back nor a second sign-out acts: no pop is recorded and the dialog was asked only
  // once.
  model->signOut();
  EXPECT_TRUE(ui.navigator->pops.empty());
  EXPECT_EQ(ui.dialogs->asked.size(), 1u);

  model.reset();  // the page went anyway (the shell closed it)
  // The coroutine holds its own services and navigator, so it completes the logout and reaches the
  // login route without the model.
  services->logoutGate.release();
  EXPECT_EQ(services->calls, (std::vector<std::string>{"clear", "logout"}));
  EXPECT_EQ(ui.navigator->replacements, std::vector<QString>{QStringLiteral("/login")});
}

TEST_F(ProfileModelTest, AFailedSignOutIsReportedAndLeavesTheUserOnThePage) {
  services->logoutError = std::make_exception_ptr(std::runtime_error("Connection refused"));
  auto model = openPage();
  ui.dialogs->queueAnswer(true);
  // The logout double throws, so the catch branch logs, sets signingOut back to false and shows a
  // floating snack bar, and no navigation happens.
  model->signOut();
  EXPECT_TRUE(ui.navigator->replacements.empty());
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("خطا در خروج از حساب: Connection refused"));
  EXPECT_TRUE(ui.snackBars->last().floating);
  EXPECT_FALSE(model->signingOut());
}

TEST_F(ProfileModelTest, APageClosedWhileTheDialogIsOpenSignsNobodyOut) {
  auto model = openPage();
  // No answer is queued, so the dialog stays open while the model is destroyed.
  model->signOut();
  ASSERT_TRUE(ui.dialogs->isOpen());
  model.reset();
  // The answer arrives after the model is gone, and the coroutine's self check stops it before any
  // service call.
  ui.dialogs->answer(true);
  EXPECT_TRUE(services->calls.empty());
  EXPECT_TRUE(ui.navigator->replacements.empty());
}

TEST_F(ProfileModelTest, TheAboutButtonOpensTheAboutPage) {
  auto model = openPage();
  model->openAbout();
  ASSERT_EQ(ui.navigator->pushes.size(), 1u);
  EXPECT_EQ(ui.navigator->pushes[0].route, QStringLiteral("/about"));
  // This finishes the recorded push, so no push stays pending after the test.
  ui.navigator->completePush({});  // back from the about page
}

}  // namespace
}  // namespace tesmir::pages
