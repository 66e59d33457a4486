// The plans, configurations and profile pages against a real devserver over loopback: the page
// models with the real backend services, the connection's flows for the selection, the scripted
// core platform behind the connection controller and the UI doubles (the browser is the
// recording URL launcher; the test pays on the gateway page over HTTP, as the browser would).

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/appwrite_config.h"
#include "backend/backend_error.h"
#include "backend/testing/memory_credential_store.h"
#include "backend/testing/task_runner.h"
#include "corvane_testing/qt_test_loop.h"
#include "corvane_testing/scripted_vless_platform.h"
#include "devserver_process.h"
#include "pages/home_model.h"
#include "pages/profile_model.h"
#include "pages/profile_page_services.h"
#include "pages/subscription_details_model.h"
#include "pages/subscription_plans_model.h"
#include "pages/subscription_plans_services.h"
#include "pages/testing/qt_printers.h"
#include "pages/vpn_configs_model.h"
#include "services/connection_flows.h"
#include "services/device_identity_service.h"
#include "services/device_storage_service.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using corvane::testing::runUntil;
using tesmir::testing::runTask;

// The controller the flows drive. The test reads back from it the subscription and device it
// provisioned, its current link, whether it holds a config, and its connection state.
class TestController : public VpnService {
 public:
  TestController() = default;
};

// Gives the device identity the same name, edition and system on every read, so what the flows
// derive for this device does not depend on the machine running the test.
class FixedDevice : public DeviceInformationSource {
 public:
  QCoro::Task<DeviceInformation> read() override {
    co_return DeviceInformation{"story-pc", "Windows 11 Pro", "Windows"};
  }
};

class SubscriptionPagesStory : public ::testing::Test {
 protected:
  // The body runs after every member is built, flows included. The scripted platform is installed
  // as the process-wide instance here. The destructor clears it again so no later test runs
  // against this fixture's platform.
  SubscriptionPagesStory() {
    corvane::testing::ensureApplication();
    corvane::VlessPlatform::setInstance(platform);
    // The controller provisions through the same repository the configurations page source gets
    // below, so both work against the one devserver account.
    controller.setProvisionRepository(provision);
    // Expiry dates are the server's, from the real time.
    ui.clock = std::make_shared<ui::testing::ManualClock>(QDateTime::currentDateTime());
  }
  ~SubscriptionPagesStory() override { corvane::VlessPlatform::setInstance(nullptr); }

  // The controller and the account are handed over by raw pointer, so the flows must not outlive
  // the fixture; declaring flows last makes them destroyed first. Each call of makeDeviceIdentity
  // builds a new identity service over the fixture's preferences. The ui supplier calls
  // ui.services() again on each call rather than capturing one copy.
  std::unique_ptr<ConnectionFlows> makeFlows() {
    ConnectionFlowParts parts;
    parts.controller = &controller;
    parts.account = &backend.account();
    parts.deviceStorage = storage;
    parts.makeDeviceIdentity = [this] {
      return std::make_unique<DeviceIdentityService>(preferences, std::make_shared<FixedDevice>());
    };
    parts.ui = [this] { return ui.services(); };
    return std::make_unique<ConnectionFlows>(std::move(parts));
  }
  // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
  // returning void. Starting home is what gives the flows a device id, which the test checks right
  // after.
  std::unique_ptr<HomeModel> openHome() {
    auto home = std::make_unique<HomeModel>(ui.services(), HomeServices{&controller, flows.get()});
    home->start();
    EXPECT_TRUE(runUntil([&] { return !home->busyNow(); }));
    return home;
  }

  // A linear search over the model's plan maps by their title. On a miss it records a non-fatal
  // failure and returns -1, leaving to the model what selecting -1 does.
  int planIndex(const SubscriptionPlansModel& model, const QString& title) {
    const QVariantList plans = model.plans();
    for (int i = 0; i < plans.size(); ++i) {
      if (plans[i].toMap().value(QStringLiteral("title")).toString() == title) return i;
    }
    ADD_FAILURE() << "no plan " << title.toStdString();
    return -1;
  }
  // The plans list and the current subscription load separately, so both flags must clear before
  // the page counts as loaded.
  bool plansLoaded(const SubscriptionPlansModel& model) {
    return runUntil([&] { return !model.isLoadingPlans() && !model.isLoadingSubscription(); });
  }

  // Members are built in declaration order and that order is needed. The server comes before the
  // backend that reads its settings, and the backend before the repository built over it. The
  // folder comes before the preferences file inside it, and the preferences before the storage
  // over them. The flows, built last, read all of these.
  tesmir::testing::DevServerProcess server;
  AppwriteConfig backend{server.settings(),
                         std::make_shared<tesmir::testing::MemoryCredentialStore>()};
  std::shared_ptr<corvane::testing::ScriptedPlatform> platform =
      std::make_shared<corvane::testing::ScriptedPlatform>();
  TestController controller;
  std::shared_ptr<VpnProvisionRepository> provision =
      std::make_shared<VpnProvisionRepository>(backend.account(), backend.functions());
  QTemporaryDir folder;
  // Device identity and the chosen subscription are stored in a throwaway INI file, so nothing
  // reaches the user's own settings or another test.
  QSettings preferences{folder.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat};
  std::shared_ptr<DeviceStorageService> storage =
      std::make_shared<DeviceStorageService>(preferences);
  ui::testing::UiDoubles ui;
  std::unique_ptr<ConnectionFlows> flows = makeFlows();
};

TEST_F(SubscriptionPagesStory, ActivatePayChooseCopyAndSignOut) {
  // Signs in directly through the account API before any page opens, so home starts with a
  // session.
  runTask(backend.account().createEmailPasswordSession("demo@tesmir.test", "demo-password"));
  auto home = openHome();
  ASSERT_TRUE(flows->deviceId().has_value());

  // Plans: a fresh user has none; the free plan is activated at once.
  auto plans = std::make_unique<SubscriptionPlansModel>(ui.services(),
                                                        SubscriptionPlansServices::create(backend));
  plans->open();
  ASSERT_TRUE(plansLoaded(*plans));
  // The devserver offers three plans. On a mismatch the model's load error is printed.
  ASSERT_EQ(plans->plans().size(), 3) << plans->plansError().toStdString();
  EXPECT_FALSE(plans->hasActiveSubscription());
  plans->selectPlan(planIndex(*plans, QStringLiteral("پلن پلن هدیه")));
  plans->buySelectedPlan();
  // The free plan needs no browser: the purchase ends with one confirmation snack bar and the
  // subscription is then active.
  ASSERT_TRUE(runUntil([&] { return !plans->isPurchasing(); }));
  ASSERT_TRUE(plansLoaded(*plans));
  ASSERT_EQ(ui.snackBars->shown.size(), 1u);
  EXPECT_EQ(ui.snackBars->last().icon, QStringLiteral("check_circle"));
  ASSERT_TRUE(plans->hasActiveSubscription());
  EXPECT_EQ(plans->subscriptionPlanLine(), QStringLiteral("اشتراک فعال: پلن هدیه"));
  // One day from the server's now, seen a moment later: the day in progress.
  ui.clock->advance(2);
  EXPECT_EQ(plans->subscriptionValidityLine(), QStringLiteral("اعتبار: ۱ روز باقی‌مانده"));

  // A paid plan: the gateway's page goes to the browser; paying there and refreshing shows it.
  plans->selectPlan(planIndex(*plans, QStringLiteral("پلن پلن ماهانه")));
  EXPECT_EQ(plans->purchaseText(), QStringLiteral("خرید پلن پلن ماهانه — ۱۵۰٬۰۰۰ تومان"));
  plans->buySelectedPlan();
  ASSERT_TRUE(runUntil([&] { return !plans->isPurchasing(); }));
  // A paid purchase opens exactly one URL. If it opens none, the last snack bar text tells why.
  ASSERT_EQ(ui.urlLauncher->opened.size(), 1u) << ui.snackBars->last().text.toStdString();
  const QUrl gatewayPage = ui.urlLauncher->opened[0];
  EXPECT_EQ(gatewayPage.host(), QStringLiteral("127.0.0.1"));
  // "/start/" is 7 characters, so taking baseUrl().size() + 7 characters of the page must give
  // exactly the base URL followed by "/start/".
  EXPECT_EQ(gatewayPage.toString().left(server.baseUrl().size() + 7), server.baseUrl() + "/start/");
  // The track id is the last path segment. Posting to its pay endpoint does what paying in the
  // browser would.
  const QString trackId = gatewayPage.path().section('/', -1);
  EXPECT_EQ(server.postJson("/start/" + trackId + "/pay", Json::object()).value("status", ""),
            "paid");
  // Nothing tells the page about the payment; refreshing re-reads the subscription, now the
  // monthly plan with none of its traffic used.
  plans->refreshAll();
  ASSERT_TRUE(plansLoaded(*plans));
  EXPECT_EQ(plans->subscriptionPlanLine(), QStringLiteral("اشتراک فعال: پلن ماهانه"));
  EXPECT_EQ(plans->subscriptionTrafficLine(),
            QStringLiteral("باقی‌مانده: ۵۰ گیگابایت (۰ بایت مصرف شده از ۵۰ گیگابایت)"));
  plans.reset();

  // My configurations: choosing the paid subscription provisions this device and connects.
  VpnConfigsModel configs(ui.services(), VpnConfigsSource::create(provision, backend.databases()),
                          *flows);
  // The userId route argument is also the key under which the chosen subscription is stored, read
  // back at the end of this part.
  configs.setRouteArguments({{QStringLiteral("userId"), QStringLiteral("demo-user")}});
  configs.open();
  ASSERT_TRUE(runUntil([&] { return !configs.loading(); }));
  const QVariantList tabs = configs.tabs();
  // One tab per active subscription: the free one and the monthly one.
  ASSERT_EQ(tabs.size(), 2);
  int monthly = -1;
  for (int i = 0; i < tabs.size(); ++i) {
    if (tabs[i].toMap().value(QStringLiteral("title")) == QStringLiteral("پلن ماهانه")) monthly = i;
  }
  ASSERT_GE(monthly, 0);
  configs.selectTab(monthly);
  // selectedId is optional. It is dereferenced only after a tab was selected.
  const std::string subscriptionId = *configs.selectedId();
  configs.openDetails();
  ASSERT_TRUE(ui.bottomSheets->isOpen());
  configs.selectFromSheet();
  // The longer wait covers provisioning the device on the backend and starting the connection
  // through the scripted platform.
  ASSERT_TRUE(runUntil([&] { return !configs.busy(); }, std::chrono::seconds(20)));
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("اشتراک پلن «پلن ماهانه» انتخاب شد."));
  EXPECT_FALSE(ui.bottomSheets->isOpen());
  EXPECT_EQ(controller.provisionedSubscriptionId(), QString::fromStdString(subscriptionId));
  EXPECT_EQ(controller.provisionedDeviceId(), flows->deviceId());
  ASSERT_TRUE(controller.currentLink().has_value());
  EXPECT_TRUE(controller.currentLink()->startsWith(QStringLiteral("vless://")));
  // Selecting connects exactly once through the platform.
  EXPECT_EQ(platform->count("startVless"), 1u);
  EXPECT_EQ(controller.connectionState(), VpnConnectionState::connected);
  EXPECT_EQ(runTask(storage->getActiveSubscriptionId("demo-user")), subscriptionId);

  // Profile: this device's link is the one provisioned; sign-out lands on the login screen.
  ProfileModel profile(ui.services(), ProfilePageServices::create(backend, controller));
  profile.open();
  ASSERT_TRUE(runUntil([&] { return !profile.loading(); }));
  ASSERT_EQ(profile.loadError(), QString());
  EXPECT_EQ(profile.subscriptions().size(), 2);
  bool copied = false;
  // Opens each subscription's details sheet in turn until the provisioned device's link is copied.
  // The details model travels as the "details" property of the latest shown sheet.
  for (int i = 0; i < profile.subscriptions().size() && !copied; ++i) {
    profile.openDetails(i);
    auto* details =
        qobject_cast<SubscriptionDetailsModel*>(ui.bottomSheets->shown.back()
                                                    .properties.value(QStringLiteral("details"))
                                                    .value<QObject*>());
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(runUntil([&] { return !details->configLoading() && !details->devicesLoading(); }));
    if (details->subscriptionId() == QString::fromStdString(subscriptionId)) {
      ASSERT_EQ(details->devicesError(), QString());
      const QVariantList devices = details->devices();
      for (int d = 0; d < devices.size(); ++d) {
        // Device rows are matched by their "ID: " text against the flows' device id.
        if (devices[d].toMap().value(QStringLiteral("idText")) ==
            QStringLiteral("ID: ") + *flows->deviceId()) {
          details->copyLink(d);
          copied = true;
        }
      }
    }
    // Each sheet is closed before the next one opens.
    ui.bottomSheets->close();
  }
  ASSERT_TRUE(copied);
  // The link built for the device from its details must be the very link the controller was
  // provisioned with.
  EXPECT_EQ(ui.clipboard->text(), *controller.currentLink());

  // Sign-out asks for confirmation first, and the queued true answer confirms it.
  ui.dialogs->queueAnswer(true);
  profile.signOut();
  ASSERT_TRUE(runUntil([&] { return !ui.navigator->replacements.empty(); }));
  EXPECT_EQ(ui.navigator->replacements, std::vector<QString>{QStringLiteral("/login")});
  // Signing out drops the config and disconnects. The account call then fails because the session
  // is gone.
  EXPECT_FALSE(controller.hasConfig());
  EXPECT_EQ(controller.connectionState(), VpnConnectionState::disconnected);
  EXPECT_THROW(runTask(backend.account().get()), BackendError);
}

}  // namespace
}  // namespace tesmir::pages
