// The home screen's page model and the connection's flows behind it, against the scripted core
// platform, a provisioning double, an account double, a real preferences store in a temporary
// folder and the UI doubles.
#include "pages/home_model.h"

#include <gtest/gtest.h>

#include <QFile>

#include "corvane/platform_exception.h"
#include "pages/testing/connection_doubles.h"
#include "pages/vpn_configs_model.h"
#include "services/connection_flows.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using corvane::testing::finish;
using corvane::testing::runUntil;
using State = VpnConnectionState;
using namespace testing;

// paste() imports this link straight into the controller, so it belongs to no subscription; the
// revoke test relies on that.
const QString kPastedLink = QStringLiteral(
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@198.51.100.4:8443?encryption=none&type=tcp"
    "#Pasted");

// The flows as the program wires them, on the doubles and on `preferences`.
std::unique_ptr<ConnectionFlows> makeFlows(ConnectionDoubles& d, ui::testing::UiDoubles& ui,
                                           QSettings& preferences) {
  // Points the controller at the repository double, so every provisioning request is recorded in
  // d.repository->requests.
  d.controller.setProvisionRepository(d.repository);
  ConnectionFlowParts parts;
  parts.controller = &d.controller;
  parts.account = &d.account;
  // The storage's generator always returns the same id, so tests can expect that id both in
  // requests and in the preferences.
  parts.deviceStorage = std::make_shared<DeviceStorageService>(
      preferences, [] { return std::string("device-uuid-0001"); });
  // Each identity is built on demand over the same preferences; the fixed device information gives
  // the device name the requests carry.
  parts.makeDeviceIdentity = [&preferences] {
    return std::make_unique<DeviceIdentityService>(preferences,
                                                   std::make_shared<FixedDeviceInformation>());
  };
  // Captures ui by reference, so the fixture's UiDoubles must outlive the flows.
  parts.ui = [&ui] { return ui.services(); };
  return std::make_unique<ConnectionFlows>(std::move(parts));
}

class HomeModelTest : public ::testing::Test {
 protected:
  std::unique_ptr<HomeModel> makeHome() {
    // Built but not started: busyNow stays true until start() runs and the flows report that they
    // are not busy.
    return std::make_unique<HomeModel>(ui.services(), HomeServices{&d.controller, flows.get()});
  }
  // Opens the screen and waits until its start-up work is done.
  std::unique_ptr<HomeModel> openHome() {
    auto home = makeHome();
    home->start();
    // runUntil spins the event loop until start-up ends; on a timeout the expectation fails, but
    // the model is still returned.
    EXPECT_TRUE(runUntil([&] { return !home->busyNow(); }));
    return home;
  }
  // Imports through the controller directly; an empty errorText means the import succeeded.
  void paste() { ASSERT_EQ(finish(d.controller.importConfig(kPastedLink)).errorText(), ""); }
  QString lastMessage() const {
    return ui.snackBars->shown.empty() ? QStringLiteral("<none>") : ui.snackBars->last().text;
  }

  ConnectionDoubles d;
  ui::testing::UiDoubles ui;
  // Members are initialized in declaration order, so d and ui already exist when makeFlows takes
  // references to them.
  std::unique_ptr<ConnectionFlows> flows = makeFlows(d, ui, d.preferences);
};

TEST_F(HomeModelTest, OpeningRestoresTheSavedSubscriptionWithoutConnectingAndOnlyOnce) {
  // With a saved subscription for user-1, opening the screen restores it.
  d.saveSubscription("user-1", "sub-1");
  auto home = openHome();
  // Exactly one get_or_create request goes out, with the generated device id, the fixed device
  // name and the saved subscription.
  ASSERT_EQ(d.repository->requests.size(), 1u);
  const auto& request = d.repository->requests[0];
  EXPECT_EQ(request.action, "get_or_create");
  EXPECT_EQ(request.deviceId, "device-uuid-0001");
  EXPECT_EQ(request.deviceName, "office-pc (Windows)");
  EXPECT_EQ(request.subscriptionId, "sub-1");
  EXPECT_EQ(d.controller.provisionedSubscriptionId(), QStringLiteral("sub-1"));
  EXPECT_EQ(d.controller.connectionState(), State::disconnected);
  // The restore provisions the configuration but never starts the tunnel.
  EXPECT_EQ(d.platform->count("startVless"), 0u);
  EXPECT_EQ(home->configTitle(), QStringLiteral("Provisioned"));
  EXPECT_EQ(home->pillText(), QStringLiteral("کانفیگ فعال"));
  EXPECT_EQ(lastMessage(), QStringLiteral("<none>"));

  // The id made on the first start is kept for the next ones.
  EXPECT_EQ(d.preferences.value("tesmir_vpn_device_id").toString(), "device-uuid-0001");
  // A second screen over the same flows sends no further request: the count stays at one.
  auto again = openHome();
  EXPECT_EQ(d.repository->requests.size(), 1u);
}

TEST_F(HomeModelTest, RestoreRules) {
  struct Case {
    const char* name;
    std::optional<std::string> user;
    std::string saved;
    std::exception_ptr error;
    size_t requests;
    QString savedAfter;
    State state;
    QString statusText;
  };
  // A not-found reply: as the table expects, the saved subscription is dropped.
  const auto notFound = std::make_exception_ptr(VpnProvisionException(
      "اشتراک انتخاب‌شده پیدا نشد.", std::string("SUBSCRIPTION_NOT_FOUND"), 404));
  // An unavailable-service reply: the saved subscription is kept.
  const auto unavailable = std::make_exception_ptr(
      VpnProvisionException("سرویس VPN موقتاً در دسترس نیست؛ کمی بعد دوباره امتحان کن.",
                            std::string("FUNCTION_UNAVAILABLE"), 503));
  // Without a user or a saved id nothing is requested. Both failing replies put the controller
  // into the error state, and its status text is the reply's message.
  const Case cases[] = {
      {"no user", std::nullopt, "sub-1", nullptr, 0, "sub-1", State::disconnected,
       "اتصال برقرار نیست"},
      {"no saved subscription", "user-1", "", nullptr, 0, "", State::disconnected,
       "اتصال برقرار نیست"},
      {"subscription gone", "user-1", "sub-1", notFound, 1, "", State::error,
       "اشتراک انتخاب‌شده پیدا نشد."},
      {"server down", "user-1", "sub-1", unavailable, 1, "sub-1", State::error,
       "سرویس VPN موقتاً در دسترس نیست؛ کمی بعد دوباره امتحان کن."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from empty preferences and a cleared controller, so earlier rows cannot leak
    // into it.
    d.preferences.clear();
    d.account.userId = c.user;
    d.repository->requests.clear();
    d.repository->error = c.error;
    finish(d.controller.clearUserVpnRuntimeState());
    if (!c.saved.empty()) d.saveSubscription("user-1", c.saved);

    auto home = openHome();
    EXPECT_EQ(d.repository->requests.size(), c.requests);
    EXPECT_EQ(d.savedSubscription("user-1"), c.savedAfter);
    EXPECT_EQ(d.controller.connectionState(), c.state);
    EXPECT_EQ(home->statusText(), c.statusText);
    // No row ends with a configuration: each row either skips the request or gets an error.
    EXPECT_FALSE(d.controller.hasConfig());
    EXPECT_FALSE(home->busyNow());
    // A restore never shows a message of its own.
    EXPECT_EQ(lastMessage(), QStringLiteral("<none>"));
  }
}

TEST_F(HomeModelTest, AnUnreadableDeviceIdIsReplacedForThisRunOnly) {
  // The store's folder is a file: nothing can be written there.
  QFile blocker(d.folder.filePath(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The INI file's parent path is a regular file, so QSettings cannot create the store.
  QSettings unwritable(d.folder.filePath(QStringLiteral("blocked/preferences.ini")),
                       QSettings::IniFormat);
  // Replaces the fixture's flows with ones built on the unwritable store.
  flows = makeFlows(d, ui, unwritable);
  auto home = openHome();
  ASSERT_TRUE(flows->deviceId().has_value());
  // The id is 36 characters long, the length of a hyphenated UUID, and it differs from the storage
  // generator's value.
  EXPECT_EQ(flows->deviceId()->size(), 36);
  EXPECT_NE(flows->deviceId(), QStringLiteral("device-uuid-0001"));
  // Nothing is written to disk: the replacement id lives for this run only.
  EXPECT_FALSE(QFile::exists(unwritable.fileName()));
}

TEST_F(HomeModelTest, TheButtonBeforeTheDeviceIdIsLoadedOnlyTellsSo) {
  // Without start() the flows have no device id yet, so the model stays busy.
  auto home = makeHome();  // not started: the id is still being loaded
  EXPECT_TRUE(home->busyNow());
  // The toggle ends without error but only shows a message; it makes no platform call and opens no
  // page.
  ASSERT_EQ(finish(home->_toggleVpn()).errorText(), "");
  EXPECT_EQ(lastMessage(), QStringLiteral("شناسه دستگاه هنوز آماده نشده است..."));
  EXPECT_TRUE(d.platform->calls.empty());
  EXPECT_TRUE(ui.navigator->pushes.empty());
}

TEST_F(HomeModelTest, WhileARestoreRunsTheMenuTheCardAndThePagesStayShut) {
  d.saveSubscription("user-1", "sub-1");
  // hold keeps the repository's reply pending, so the restore stays in progress.
  d.repository->hold = true;
  auto home = makeHome();
  home->start();
  // Once the single request is recorded, the restore is under way.
  ASSERT_TRUE(runUntil([&] { return d.repository->requests.size() == 1; }));
  EXPECT_TRUE(home->busyNow());
  // busyNow and working are separate: busy shuts the menu and the pages, while the status's
  // working flag stays false.
  EXPECT_FALSE(home->working());  // the big button stays usable
  home->showQuickActions();
  home->openConfigCard();
  home->openImportPage();
  home->openSubscriptionPlansPage();
  home->openConfigsPage();
  // Each action is tried while busy, and none of them reaches a sheet, a page or a dialog.
  home->confirmRevoke();
  EXPECT_TRUE(ui.bottomSheets->shown.empty());
  EXPECT_TRUE(ui.navigator->pushes.empty());
  EXPECT_TRUE(ui.dialogs->asked.empty());

  // Answers the held request; the restore then finishes its import of the configuration.
  d.repository->release();
  ASSERT_TRUE(runUntil([&] { return !home->busyNow(); }));
  EXPECT_TRUE(d.controller.hasConfig());
}

TEST_F(HomeModelTest, TheButtonInEachState) {
  auto home = openHome();

  // No configuration: the configurations page, for the user (and no page handed to another).
  auto opening = corvane::testing::start(home->_toggleVpn());
  ASSERT_EQ(ui.navigator->pushes.size(), 1u);
  EXPECT_EQ(ui.navigator->pushes[0].route, QStringLiteral("/configs"));
  EXPECT_EQ(ui.navigator->pushes[0].arguments,
            (QVariantMap{{QStringLiteral("userId"), QStringLiteral("user-1")}}));
  // Closing the page lets the toggle's task finish.
  ui.navigator->completePush({});
  EXPECT_TRUE(opening->finished);

  // With a configuration: connect, and the screen follows.
  paste();
  EXPECT_EQ(home->hint(), QStringLiteral("برای اتصال، دکمه را لمس کن"));
  ASSERT_EQ(finish(home->_toggleVpn()).errorText(), "");
  EXPECT_EQ(d.platform->count("startVless"), 1u);
  EXPECT_EQ(home->statusText(), QStringLiteral("متصل و ایمن"));
  EXPECT_EQ(home->hint(), QStringLiteral("برای قطع اتصال، دکمه را لمس کن"));
  // Reports 2048 bytes up and 3*1024*1024 bytes down; the text shows 3.00 MB down first, then 2.00
  // KB up.
  d.platform->emitStatus("CONNECTED", 2048, 3 * 1024 * 1024);
  EXPECT_EQ(home->trafficText(), QStringLiteral("↓ 3.00 MB   ↑ 2.00 KB"));

  // Connected: disconnect.
  ASSERT_EQ(finish(home->_toggleVpn()).errorText(), "");
  EXPECT_EQ(d.platform->count("stopVless"), 1u);
  EXPECT_EQ(home->statusText(), QStringLiteral("اتصال برقرار نیست"));

  // Busy: nothing at all.
  d.platform->script["startVless"].push_back({.hold = true, .error = nullptr});
  auto connecting = corvane::testing::start(d.controller.connect());
  EXPECT_TRUE(home->working());
  EXPECT_TRUE(home->busyNow());
  // While it is connecting, the toggle neither starts nor stops the tunnel: the counts stay at 2
  // and 1.
  ASSERT_EQ(finish(home->_toggleVpn()).errorText(), "");
  EXPECT_EQ(d.platform->count("startVless"), 2u);
  EXPECT_EQ(d.platform->count("stopVless"), 1u);
  d.platform->answerHeld();
  ASSERT_TRUE(runUntil([&] { return connecting->finished; }));
  EXPECT_EQ(lastMessage(), QStringLiteral("<none>"));
}

TEST_F(HomeModelTest, AFailedToggleIsReportedWithTheSubscriptionTextsWhereTheyApply) {
  struct Case {
    const char* code;
    const char* platformMessage;
    QString shown;
    QString statusLine;
  };
  // The code decides, never the reply's text; the status line shows the user's message, not
  // the reply.
  const QString kToggleFailed = QStringLiteral("خطا در تغییر وضعیت اتصال وی‌پی‌ان");
  const QString kCoreFailed = QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد.");
  const QString kExpired = QStringLiteral("اشتراک انتخاب‌شده منقضی شده یا فعال نیست.");
  // Both START_FAILED rows get the generic texts, even the one whose message mentions expiry; only
  // the SUBSCRIPTION_EXPIRED code gets the subscription text.
  const Case cases[] = {
      {"START_FAILED", "tun2socks did not start", kToggleFailed, kCoreFailed},
      {"START_FAILED", "SUBSCRIPTION_EXPIRED: expired", kToggleFailed, kCoreFailed},
      {"SUBSCRIPTION_EXPIRED", "expired", kExpired, kExpired},
  };
  auto home = openHome();
  paste();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platformMessage);
    // Scripts one failing start for each row.
    d.platform->script["startVless"].push_back(
        {.hold = false,
         .error = std::make_exception_ptr(corvane::PlatformException(c.code, c.platformMessage))});
    ASSERT_EQ(finish(home->_toggleVpn()).errorText(), "");
    EXPECT_EQ(lastMessage(), c.shown);
    EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::error);
    EXPECT_EQ(d.controller.connectionState(), State::error);
    // The badge is the same for every failure.
    EXPECT_EQ(home->badgeText(), QStringLiteral("اتصال ناموفق بود"));
    EXPECT_EQ(home->statusText(), c.statusLine);
  }
}

TEST_F(HomeModelTest, RevokeConfirmedDeclinedAndWithoutASubscription) {
  d.saveSubscription("user-1", "sub-1");
  auto home = openHome();
  ASSERT_TRUE(d.controller.hasConfig());

  // Declined: nothing changes.
  ui.dialogs->queueAnswer(false);
  ASSERT_EQ(finish(home->_confirmRevoke()).errorText(), "");
  ASSERT_EQ(ui.dialogs->asked.size(), 1u);
  EXPECT_EQ(ui.dialogs->asked[0].title, QStringLiteral("حذف دستگاه از سرور"));
  EXPECT_TRUE(ui.dialogs->asked[0].destructive);  // its confirm button is drawn as such
  EXPECT_EQ(ui.dialogs->asked[0].confirmText, QStringLiteral("حذف دستگاه"));
  EXPECT_EQ(ui.dialogs->asked[0].cancelText, QStringLiteral("انصراف"));
  EXPECT_EQ(d.repository->count("revoke"), 0u);
  EXPECT_TRUE(d.controller.hasConfig());

  // A failing server: the reason is shown and the configuration stays.
  d.repository->revokeError = std::make_exception_ptr(
      VpnProvisionException("دستگاه پیدا نشد.", std::string("DEVICE_NOT_FOUND"), 404));
  ui.dialogs->queueAnswer(true);
  ASSERT_EQ(finish(home->_confirmRevoke()).errorText(), "");
  EXPECT_EQ(lastMessage(), QStringLiteral("خطا در حذف دستگاه: DEVICE_NOT_FOUND: دستگاه پیدا نشد."));
  EXPECT_TRUE(d.controller.hasConfig());
  EXPECT_EQ(d.savedSubscription("user-1"), "sub-1");
  EXPECT_FALSE(home->busyNow());

  // Confirmed: the device goes, and with it the saved subscription and the configuration.
  d.repository->revokeError = nullptr;
  ui.dialogs->queueAnswer(true);
  ASSERT_EQ(finish(home->_confirmRevoke()).errorText(), "");
  // The count of two includes the failed call.
  ASSERT_EQ(d.repository->count("revoke"), 2u);
  // The revoke sends the device id and the provisioned subscription's id.
  EXPECT_EQ(d.repository->requests.back().deviceId, "device-uuid-0001");
  EXPECT_EQ(d.repository->requests.back().subscriptionId, "sub-1");
  EXPECT_EQ(lastMessage(), QStringLiteral("دستگاه با موفقیت از سرور حذف شد."));
  EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::success);
  EXPECT_EQ(d.savedSubscription("user-1"), "");
  EXPECT_FALSE(d.controller.hasConfig());
  EXPECT_EQ(home->configTitle(), QStringLiteral("کانفیگ وارد نشده"));

  // A pasted configuration belongs to no subscription: nothing to revoke.
  paste();
  ui.dialogs->queueAnswer(true);
  ASSERT_EQ(finish(home->_confirmRevoke()).errorText(), "");
  EXPECT_EQ(lastMessage(), QStringLiteral("اشتراک مربوط به کانفیگ فعلی مشخص نیست."));
  EXPECT_EQ(d.repository->count("revoke"), 2u);
  EXPECT_TRUE(d.controller.hasConfig());

  // Nobody signed in: not even the question.
  d.account.userId.reset();
  ASSERT_EQ(finish(home->_confirmRevoke()).errorText(), "");
  EXPECT_EQ(lastMessage(), QStringLiteral("نشست کاربری معتبر نیست. لطفاً دوباره وارد حساب شوید."));
  // The four earlier attempts each asked once; with no user signed in, nothing is asked.
  EXPECT_EQ(ui.dialogs->asked.size(), 4u);
}

TEST_F(HomeModelTest, QuickActionsOfferRemovalOnlyWithAConfigurationAndRunTheChosenEntry) {
  auto home = openHome();
  home->showQuickActions();
  ASSERT_EQ(ui.bottomSheets->shown.size(), 1u);
  EXPECT_EQ(ui.bottomSheets->shown[0].component, HomeModel::quickActionsSheet());
  // No configuration yet, so the sheet gets false.
  EXPECT_EQ(ui.bottomSheets->shown[0].properties.value("hasConfig"), QVariant(false));
  EXPECT_DOUBLE_EQ(ui.bottomSheets->shown[0].options.backdropOpacity, 0.6);
  // Closing the sheet with "import" pushes the import page.
  ui.bottomSheets->close(QStringLiteral("import"));
  ASSERT_EQ(ui.navigator->pushes.size(), 1u);
  EXPECT_EQ(ui.navigator->pushes[0].route, QStringLiteral("/import"));
  paste();
  // The configuration is pasted before the import page closes with true, so the success bar
  // appears.
  ui.navigator->completePush(true);
  EXPECT_EQ(lastMessage(), QStringLiteral("کانفیگ با موفقیت Import شد و آماده‌ی اتصال است."));

  struct Case {
    const char* entry;
    QString route;
  };
  const Case cases[] = {{"profile", "/profile"},
                        {"plans", "/plans"},
                        {"configs", "/configs"},
                        {"newConfig", "/configs"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    home->showQuickActions();
    EXPECT_EQ(ui.bottomSheets->shown.back().properties.value("hasConfig"), QVariant(true));
    ui.bottomSheets->close(QString::fromLatin1(c.entry));
    // Polls because each push happens only after the sheet's awaiting task resumes.
    ASSERT_TRUE(runUntil([&] { return ui.navigator->pushes.back().route == c.route; },
                         std::chrono::seconds(2)));
    // Pages opened from the menu carry no renewal subscription id.
    EXPECT_TRUE(ui.navigator->pushes.back().arguments.value("renewalSubscriptionId").isNull());
    ui.navigator->completePush({});
  }

  // A dismissed sheet does nothing; the removal entry asks first.
  const size_t pushes = ui.navigator->pushes.size();
  home->showQuickActions();
  // A dismissed sheet pushes nothing.
  ui.bottomSheets->close({});
  home->showQuickActions();
  // The answer is queued before the sheet closes with "revoke", so the confirmation that follows
  // gets false.
  ui.dialogs->queueAnswer(false);
  ui.bottomSheets->close(QStringLiteral("revoke"));
  ASSERT_TRUE(runUntil([&] { return ui.dialogs->asked.size() == 1; }, std::chrono::seconds(2)));
  EXPECT_EQ(ui.navigator->pushes.size(), pushes);
}

TEST_F(HomeModelTest, SelectingASubscriptionProvisionsSavesAndConnects) {
  auto home = openHome();
  paste();
  ASSERT_EQ(finish(d.controller.connect()).errorText(), "");
  // The configurations page's actions as the program gives them.
  const SubscriptionActions actions =
      VpnConfigsModel::actionsOf(flows.get(), ui.navigator, QStringLiteral("user-1"));
  SavedVpnConfig subscription;
  subscription.id = "sub-2";
  ASSERT_EQ(finish(actions.onSelectSubscription(subscription)).errorText(), "");
  // The pasted tunnel was stopped before the provisioned one started (the bridge also asks, once,
  // whether a kill switch holds traffic).
  EXPECT_EQ(d.platform->calls, (std::vector<std::string>{"initializeVless", "isTrafficHeld",
                                                         "startVless", "stopVless", "startVless"}));
  ASSERT_EQ(d.repository->requests.size(), 1u);
  EXPECT_EQ(d.repository->requests[0].subscriptionId, "sub-2");
  EXPECT_EQ(d.savedSubscription("user-1"), "sub-2");
  EXPECT_EQ(d.controller.provisionedSubscriptionId(), QStringLiteral("sub-2"));
  EXPECT_EQ(home->statusText(), QStringLiteral("متصل و ایمن"));

  // Errors reach the configurations page, which reports them.
  d.repository->error = std::make_exception_ptr(
      VpnProvisionException("سقف", std::string("DEVICE_LIMIT_REACHED"), 409));
  subscription.id = "sub-3";
  EXPECT_EQ(finish(actions.onSelectSubscription(subscription)).errorText(),
            "DEVICE_LIMIT_REACHED: سقف");
  EXPECT_EQ(d.savedSubscription("user-1"), "sub-2");

  // Renewing opens the plans page for that subscription.
  auto renewing = corvane::testing::start(actions.onRenewSubscription(subscription));
  ASSERT_EQ(ui.navigator->pushes.size(), 1u);
  EXPECT_EQ(ui.navigator->pushes[0].route, QStringLiteral("/plans"));
  EXPECT_EQ(ui.navigator->pushes[0].arguments.value("renewalSubscriptionId").toString(), "sub-3");
  EXPECT_FALSE(renewing->finished);
  ui.navigator->completePush({});
  EXPECT_TRUE(renewing->finished);
}

TEST_F(HomeModelTest, WithoutASignedInUserTheConfigurationsPageIsNotOpened) {
  auto home = openHome();
  d.account.userId.reset();
  ASSERT_EQ(finish(home->_toggleVpn()).errorText(), "");
  EXPECT_EQ(lastMessage(), QStringLiteral("نشست کاربری معتبر نیست. لطفاً دوباره وارد حساب شوید."));
  EXPECT_TRUE(ui.navigator->pushes.empty());
}

TEST_F(HomeModelTest, ASelectionFinishesAfterItsStarterIsGone) {
  auto home = openHome();
  paste();
  ASSERT_EQ(finish(d.controller.connect()).errorText(), "");
  // The selection waits for the running tunnel to stop; meanwhile the home screen and the flows
  // object that started it end.
  d.platform->script["stopVless"].push_back({.hold = true, .error = nullptr});
  SavedVpnConfig subscription;
  subscription.id = "sub-2";
  auto selecting =
      corvane::testing::start(flows->selectSubscription(subscription, QStringLiteral("user-1")));
  ASSERT_TRUE(runUntil([&] { return d.platform->count("stopVless") == 1; }));
  // The home screen and the flows are destroyed while the selection is suspended; the selection
  // still provisions, saves and connects afterwards.
  home.reset();
  flows.reset();
  d.platform->answerHeld();
  ASSERT_TRUE(runUntil([&] { return selecting->finished; }));
  EXPECT_EQ(selecting->errorText(), "");
  ASSERT_EQ(d.repository->requests.size(), 1u);
  EXPECT_EQ(d.repository->requests[0].deviceName, "office-pc (Windows)");
  EXPECT_EQ(d.savedSubscription("user-1"), "sub-2");
  EXPECT_EQ(d.controller.connectionState(), State::connected);
}

TEST_F(HomeModelTest, AScreenClosedWhileWaitingIsLeftAlone) {
  d.saveSubscription("user-1", "sub-1");
  d.repository->hold = true;
  auto home = makeHome();
  home->start();
  ASSERT_TRUE(runUntil([&] { return d.repository->requests.size() == 1; }));
  // The screen is destroyed while its restore request is held.
  home.reset();
  d.repository->release();
  corvane::testing::runFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(d.controller.hasConfig());  // the controller still finished its import

  auto other = openHome();
  // The import page stays pending while its model is destroyed; when the page closes with true, no
  // success bar is shown because `self` is null.
  auto pending = corvane::testing::start(other->_openImportPage());
  other.reset();
  ui.navigator->completePush(true);
  EXPECT_TRUE(pending->finished);
  EXPECT_EQ(lastMessage(), QStringLiteral("<none>"));
}

}  // namespace
}  // namespace tesmir::pages
