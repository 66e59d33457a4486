// The home screen, its quick-actions sheet, the revoke dialog and the import page rendered off
// screen in every state, saved as PNGs under the build tree's screenshots/. The views make their
// page models themselves, so the test drives the program's own controller through the scripted
// core platform; a loopback backend says who is signed in. Any QML warning fails the test.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include "backend/testing/scripted_http_server.h"
#include "corvane/platform_exception.h"
#include "corvane_testing/qt_test_loop.h"
#include "corvane_testing/scripted_vless_platform.h"
#include "services/vpn_service.h"
#include "shell/shell.h"
#include "ui/testing/screen_renderer.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using corvane::testing::finish;
using ui::testing::ScreenRenderer;
using State = VpnConnectionState;

const QString kLink = QStringLiteral(
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@198.51.100.4:8443?encryption=none&type=tcp"
    "#Frankfurt%20%E2%80%A2%20Tesmir");

using Backend = tesmir::testing::ScriptedHttpServer;

// The backend as far as the home screen asks it: who is signed in.
Backend::Answer signedInUser(const Backend::Request& request) {
  if (request.target.split('?').value(0) != "/v1/account") return {404, "{}", {}};
  return {200,
          R"({"$id":"screen-user","name":"Sara","email":"sara@tesmir.test"})",
          {{"Content-Type", "application/json"}}};
}

class HomeScreensScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No real preferences: no device id and no saved subscription yet.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  }
  void SetUp() override {
    corvane::VlessPlatform::setInstance(platform);
    renderer = std::make_unique<ScreenRenderer>();
    // Once the application exists, and before the backend client is first made.
    static Backend backend(signedInUser);
    if (!backend.port()) {
      ASSERT_TRUE(backend.listen());
      qputenv("TESMIR_BACKEND_ENDPOINT", (backend.url() + QStringLiteral("/v1")).toUtf8());
    }
    ASSERT_EQ(finish(vpn().clearUserVpnRuntimeState()).errorText(), "");
  }
  void TearDown() override {
    app::Shell::instance().snackBars()->hide();
    renderer.reset();
    platform->script.clear();
  }
  static VpnService& vpn() { return VpnService::instance(); }

  // Loads `file`, lets it settle and saves it as `name`.
  void show(const QString& file, const QString& name, const QVariantMap& properties = {}) {
    ASSERT_TRUE(renderer->load(file, properties));
    renderer->settle(900);
    renderer->saveScreenshot(name);
  }

  // The share of the big button's square drawn within a small distance of `colour`.
  double buttonShare(const QColor& colour) {
    QQuickItem* button = renderer->findItem(QStringLiteral("bigButton"));
    if (button == nullptr) return 0;
    const QRect area =
        button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toRect();
    const QImage image = renderer->grab();
    int near = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        const QColor at = image.pixelColor(x, y);
        if (std::abs(at.red() - colour.red()) < 24 && std::abs(at.green() - colour.green()) < 24 &&
            std::abs(at.blue() - colour.blue()) < 24) {
          ++near;
        }
      }
    }
    return double(near) / (area.width() * area.height());
  }
  // The big button shows its state's animation (loaded and drawing), not the stand-in circle.
  void expectAnimationDrawn(const QString& file, const QColor& colour, double share) {
    QQuickItem* animation = renderer->findItem(QStringLiteral("buttonAnimation"));
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->property("source").toUrl().toString().endsWith(file));
    EXPECT_EQ(renderer->findItem(QStringLiteral("buttonFallback")), nullptr)
        << "the stand-in circle shows instead of " << file.toStdString();
    EXPECT_GT(buttonShare(colour), share) << file.toStdString() << " drew too little";
  }
  // The UI doubles, but with the program's own presenters for what the test draws through the
  // shell's hosts (addShellHost).
  ui::UiServices withShellPresenters() const {
    ui::UiServices services = ui.services();
    services.dialogs = app::Shell::instance().services().dialogs;
    services.snackBars = app::Shell::instance().services().snackBars;
    services.bottomSheets = app::Shell::instance().services().bottomSheets;
    return services;
  }
  void addShellHost(const QString& name) { ASSERT_TRUE(renderer->addHost(name)); }
  // A left click at the centre of the visible item named `objectName`, then a short settle.
  void click(const QString& objectName) {
    QQuickItem* item = renderer->findItem(objectName);
    ASSERT_NE(item, nullptr) << objectName.toStdString();
    QTest::mouseClick(&renderer->view(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    renderer->settle(400);
  }
  // Each label is drawn with its words in reading order from the right, its Latin words
  // included ("Import کانفیگ" laid out left to right would read "کانفیگ Import").
  void expectWordsFromRight(const std::vector<std::pair<const char*, QStringList>>& labels) {
    for (const auto& [label, words] : labels)
      EXPECT_EQ(renderer->wordsFromRight(QString::fromUtf8(label)), words) << label;
  }
  // The state's symbols on the badge and the status emblem (Material ligature names).
  void expectSymbols(std::initializer_list<const char*> names) {
    for (const char* name : names) EXPECT_TRUE(renderer->showsText(QLatin1String(name))) << name;
  }
  QObject* homeModel() const {
    return renderer->root()->findChild<QObject*>(QStringLiteral("homeModel"));
  }

  ui::testing::UiDoubles ui;
  ui::testing::CurrentUiServicesScope scope{ui.services()};
  // One for the whole program: the controller keeps the core bridge it made on first use.
  static inline std::shared_ptr<corvane::testing::ScriptedPlatform> platform =
      std::make_shared<corvane::testing::ScriptedPlatform>();
  std::unique_ptr<ScreenRenderer> renderer;
};

TEST_F(HomeScreensScreenTest, HomeWithoutAConfiguration) {
  show(QStringLiteral("pages/HomeScreen.qml"), QStringLiteral("home_disconnected_no_config"));
  for (const char* text : {"اتصال برقرار نیست", "بدون کانفیگ", "کانفیگ وارد نشده",
                           "برای دریافت و اتصال خودکار، دکمه را لمس کن", "اتصال امن غیرفعال است",
                           "امن، سریع و همیشه آماده"}) {
    EXPECT_TRUE(renderer->showsText(QString::fromUtf8(text))) << text;
  }
  EXPECT_TRUE(renderer->showsText(QStringLiteral("Tesmir VPN")));
  // Right to left: the pill sits on the right, the menu on the left.
  EXPECT_TRUE(renderer->startsFromRight(QStringLiteral("بدون کانفیگ")));
  expectSymbols({"lock_open", "close"});
  // Cancel_ON: a dark disc with a white cross.
  expectAnimationDrawn(QStringLiteral("Cancel_ON.json"), QColor(42, 45, 57), 0.3);
}

TEST_F(HomeScreensScreenTest, HomeInEachConnectionState) {
  ASSERT_EQ(finish(vpn().importConfig(kLink)).errorText(), "");
  show(QStringLiteral("pages/HomeScreen.qml"), QStringLiteral("home_disconnected_with_config"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("Frankfurt • Tesmir")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("کانفیگ فعال")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("برای اتصال، دکمه را لمس کن")));
  expectAnimationDrawn(QStringLiteral("Cancel_ON.json"), QColor(42, 45, 57), 0.3);

  platform->script["startVless"].push_back({.hold = true, .error = nullptr});
  auto connecting = corvane::testing::start(vpn().connect());
  renderer->settle(700);
  renderer->saveScreenshot(QStringLiteral("home_connecting"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("در حال اتصال")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("در حال تغییر وضعیت اتصال")));
  expectSymbols({"sync"});
  {
    // loading: a blue ring turning, on a busy (55 % opaque) button over the background, which
    // shows through the ring's middle.
    QQuickItem* button = renderer->findItem(QStringLiteral("bigButton"));
    ASSERT_NE(button, nullptr);
    const QPoint middle =
        button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    const QColor under = renderer->grab().pixelColor(middle);
    const QColor ring(68, 138, 255);
    const auto mix = [](int a, int b) { return int(b + 0.55 * (a - b)); };
    expectAnimationDrawn(QStringLiteral("loading.json"),
                         QColor(mix(ring.red(), under.red()), mix(ring.green(), under.green()),
                                mix(ring.blue(), under.blue())),
                         0.04);
  }

  platform->answerHeld();
  ASSERT_TRUE(renderer->settleUntil([&] { return connecting->finished; }));
  platform->emitStatus("CONNECTED", 3 * 1024 * 1024 + 200 * 1024, 48 * 1024 * 1024);
  renderer->settle(900);
  renderer->saveScreenshot(QStringLiteral("home_connected"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("متصل و ایمن")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("ارتباط شما رمزنگاری شده است")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("برای قطع اتصال، دکمه را لمس کن")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("↓ 48.0 MB   ↑ 3.20 MB")));
  expectSymbols({"lock", "check"});
  // OK_ON: a green disc with a white check mark.
  expectAnimationDrawn(QStringLiteral("OK_ON.json"), QColor(0, 230, 118), 0.3);

  ASSERT_EQ(finish(vpn().disconnect()).errorText(), "");
  platform->script["startVless"].push_back(
      {.hold = false,
       .error = std::make_exception_ptr(
           corvane::PlatformException("START_FAILED", "tun2socks did not start"))});
  finish(vpn().connect());
  ASSERT_EQ(vpn().connectionState(), State::error);
  renderer->settle(900);
  renderer->saveScreenshot(QStringLiteral("home_error"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("اتصال ناموفق بود")));
  expectSymbols({"error", "close"});
  // The user's message, not the reply of the native side.
  EXPECT_TRUE(renderer->showsText(QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد.")));
  EXPECT_FALSE(renderer->showsText(QStringLiteral("PlatformException")));
  EXPECT_FALSE(renderer->showsText(QStringLiteral("tun2socks")));

  // The tunnel helper refused: its line tells the user what to do, and nothing else is shown.
  const QString refusal = QStringLiteral(
      "اجازهٔ ساختن تونل را ندارید؛ از مدیر سیستم بخواهید شما را به گروه tesmir-vpn اضافه کند.");
  platform->script["startVless"].push_back(
      {.hold = false,
       .error = std::make_exception_ptr(corvane::PlatformException(
           "START_FAILED", refusal.toStdString(),
           channels::EncodableValue("TUNNEL_HELPER_NOT_ALLOWED")))});
  finish(vpn().connect());
  ASSERT_EQ(vpn().connectionState(), State::error);
  renderer->settle(900);
  renderer->saveScreenshot(QStringLiteral("home_helper_refused"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("اتصال ناموفق بود")));
  EXPECT_TRUE(renderer->showsText(refusal));
  EXPECT_FALSE(renderer->showsText(QStringLiteral("PlatformException")));
}

// The menu opens the quick actions over the dimmed home screen; the removal is offered only with
// a configuration, and an entry closes the sheet before its action runs.
TEST_F(HomeScreensScreenTest, HomeBlockedByTheKillSwitchOffersToConnectOrLetTrafficGo) {
  ASSERT_EQ(finish(vpn().importConfig(kLink)).errorText(), "");
  vpn().setKillSwitch(true);
  // The hold goes up, then the start fails: no tunnel, and nothing else gets out.
  platform->script["startVless"].push_back(
      {.hold = false,
       .error =
           std::make_exception_ptr(corvane::PlatformException("START_FAILED", "unreachable"))});
  EXPECT_NE(finish(vpn().connect()).errorText(), "");
  ASSERT_EQ(vpn().connectionState(), VpnConnectionState::blocked);
  show(QStringLiteral("pages/HomeScreen.qml"), QStringLiteral("home_blocked"));
  // Why, in the user's words, in the status line (once its change of text has faded in); the
  // native side's reason goes to the log.
  EXPECT_TRUE(renderer->settleUntil([&] {
    return !renderer->itemsWithText(QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد.")).isEmpty();
  }));
  EXPECT_FALSE(renderer->showsText(QStringLiteral("unreachable")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("ترافیک بیرون از وی‌پی‌ان بسته است")));
  expectSymbols({"block", "close"});
  EXPECT_TRUE(renderer->showsText(QStringLiteral("برای اتصال، دکمه را لمس کن")));
  QQuickItem* release = renderer->findItem(QStringLiteral("releaseTrafficButton"));
  ASSERT_NE(release, nullptr);
  EXPECT_TRUE(renderer->showsText(QStringLiteral("باز کردن اینترنت بدون وی\u200cپی\u200cان")));

  // The other way out: the hold ends, and the screen says plainly that there is no connection.
  QMetaObject::invokeMethod(release, "clicked");
  ASSERT_TRUE(renderer->settleUntil([&] { return !vpn().trafficHeld(); }));
  renderer->settle(900);
  EXPECT_EQ(vpn().connectionState(), VpnConnectionState::disconnected);
  EXPECT_TRUE(renderer->showsText(QStringLiteral("اتصال برقرار نیست")));
  EXPECT_EQ(renderer->findItem(QStringLiteral("releaseTrafficButton")), nullptr);
  vpn().setKillSwitch(false);
}

TEST_F(HomeScreensScreenTest, QuickActionsOverTheHomeScreen) {
  ui::testing::CurrentUiServicesScope shellPresenters{withShellPresenters()};
  ASSERT_TRUE(renderer->load(QStringLiteral("pages/HomeScreen.qml")));
  addShellHost(QStringLiteral("SheetHost"));
  QObject* home = homeModel();
  ASSERT_NE(home, nullptr);
  ASSERT_TRUE(renderer->settleUntil([&] { return !home->property("busyNow").toBool(); }));
  renderer->settle(900);
  // The top bar's right end (shield and pill), beside the sheet: its mean lightness.
  const auto topBarLight = [&] {
    const QImage image = renderer->grab();
    double sum = 0;
    for (int y = 0; y < 70; ++y) {
      for (int x = image.width() - 200; x < image.width(); ++x)
        sum += image.pixelColor(x, y).lightnessF();
    }
    return sum / (70 * 200);
  };
  const double undimmed = topBarLight();
  const auto openSheet = [&] {
    click(QStringLiteral("menuButton"));
    return renderer->settleUntil(
        [&] { return renderer->findItem(QStringLiteral("quickActionsSheet")) != nullptr; });
  };

  ASSERT_TRUE(openSheet());
  renderer->settle(500);
  renderer->saveScreenshot(QStringLiteral("quick_actions_no_config"));
  for (const char* text :
       {"مدیریت اتصال", "پروفایل کاربری", "اشتراک و پلن‌ها", "کانفیگ‌های من", "دریافت کانفیگ جدید",
        "Import کانفیگ", "مشاهده نام، ایمیل و تاریخچه اشتراک‌های شما"}) {
    EXPECT_TRUE(renderer->showsText(QString::fromUtf8(text))) << text;
  }
  EXPECT_FALSE(renderer->showsText(QStringLiteral("حذف دستگاه از سرور")));
  EXPECT_TRUE(renderer->startsFromRight(QStringLiteral("پروفایل کاربری")));
  expectWordsFromRight({{"Import کانفیگ", {"Import", "کانفیگ"}}});
  // Behind the sheet the screen is dimmed by a 60 % black backdrop.
  EXPECT_NEAR(topBarLight() / undimmed, 0.4, 0.05);

  // An entry closes the sheet, then runs: the import page is pushed.
  ASSERT_FALSE(renderer->sceneRectOf(QStringLiteral("Import کانفیگ")).isEmpty());
  QTest::mouseClick(&renderer->view(), Qt::LeftButton, {},
                    renderer->sceneRectOf(QStringLiteral("Import کانفیگ")).center().toPoint());
  ASSERT_TRUE(renderer->settleUntil([&] { return !ui.navigator->pushes.empty(); }));
  EXPECT_EQ(ui.navigator->pushes.back().route, QStringLiteral("/import"));
  renderer->settle(400);
  EXPECT_EQ(renderer->findItem(QStringLiteral("quickActionsSheet")), nullptr);

  // With a configuration the removal of this device is offered too, its title in red.
  ASSERT_EQ(finish(vpn().importConfig(kLink)).errorText(), "");
  ASSERT_TRUE(renderer->settleUntil([&] { return !home->property("busyNow").toBool(); }));
  ASSERT_TRUE(openSheet());
  renderer->settle(500);
  renderer->saveScreenshot(QStringLiteral("quick_actions_with_config"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("حذف دستگاه از سرور")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("حذف دستگاه از Xray و پاک‌سازی کانفیگ فعلی")));
  // The sheet's last action whole in the default window.
  EXPECT_TRUE(
      renderer->fitsInWindow(QStringLiteral("حذف دستگاه از Xray و پاک‌سازی کانفیگ فعلی")));
  const QColor revokeTitle = renderer->itemsWithText(QStringLiteral("حذف دستگاه از سرور"))
                                 .first()
                                 ->property("color")
                                 .value<QColor>();
  EXPECT_GT(revokeTitle.red(), 200);
  EXPECT_LT(revokeTitle.green(), 120);
}

// Removing this device asks first, in the program's dialog over the home screen; a pasted
// configuration belongs to no subscription, so confirming only says so.
TEST_F(HomeScreensScreenTest, RevokeDialogOverTheHomeScreen) {
  ui::testing::CurrentUiServicesScope shellPresenters{withShellPresenters()};
  ASSERT_EQ(finish(vpn().importConfig(kLink)).errorText(), "");
  ASSERT_TRUE(renderer->load(QStringLiteral("pages/HomeScreen.qml")));
  addShellHost(QStringLiteral("DialogHost"));
  addShellHost(QStringLiteral("SnackBarHost"));
  QObject* home = homeModel();
  ASSERT_NE(home, nullptr);
  // The device id is loaded and the user known before the screen takes actions.
  ASSERT_TRUE(renderer->settleUntil([&] { return !home->property("busyNow").toBool(); }));

  const auto ask = [&] {
    QMetaObject::invokeMethod(home, "confirmRevoke");
    return renderer->settleUntil([&] { return renderer->findItem("dialogConfirm") != nullptr; });
  };

  // A point of the page beside the dialog, drawn before and under it.
  const QPoint beside(8, 200);
  const QColor undimmed = renderer->grab().pixelColor(beside);
  ASSERT_TRUE(ask());
  renderer->settle(500);
  renderer->saveScreenshot(QStringLiteral("home_revoke_dialog"));
  // The page behind the dialog is darkened, never washed out towards grey.
  const QColor dimmed = renderer->grab().pixelColor(beside);
  EXPECT_LT(dimmed.lightness(), undimmed.lightness() * 0.6 + 1)
      << undimmed.name().toStdString() << " -> " << dimmed.name().toStdString();
  EXPECT_TRUE(renderer->showsText(QStringLiteral("حذف دستگاه از سرور")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral(
      "این دستگاه از Xray و دیتابیس حذف می‌شود. کانفیگ فعلی هم پاک خواهد شد. ادامه می‌دهی؟")));
  QQuickItem* confirm = renderer->findItem(QStringLiteral("dialogConfirm"));
  QQuickItem* cancel = renderer->findItem(QStringLiteral("dialogCancel"));
  ASSERT_NE(confirm, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("حذف دستگاه"));
  EXPECT_EQ(cancel->property("text").toString(), QStringLiteral("انصراف"));
  // Right to left: the title starts on the right, and the cancel button comes first.
  EXPECT_TRUE(renderer->startsFromRight(QStringLiteral("حذف دستگاه از سرور")));
  EXPECT_GT(cancel->mapToScene(QPointF(0, 0)).x(), confirm->mapToScene(QPointF(0, 0)).x());
  // The confirming button is red.
  const QColor confirmColour =
      renderer->grab().pixelColor(confirm->mapToScene(QPointF(6, confirm->height() / 2)).toPoint());
  EXPECT_GT(confirmColour.red(), 200) << confirmColour.name().toStdString();
  EXPECT_LT(confirmColour.green(), 120) << confirmColour.name().toStdString();

  // Declined: nothing happens.
  click(QStringLiteral("dialogCancel"));
  EXPECT_EQ(renderer->findItem(QStringLiteral("dialogConfirm")), nullptr);
  EXPECT_FALSE(app::Shell::instance().snackBars()->shown());
  EXPECT_TRUE(vpn().hasConfig());

  // Confirmed: the pasted configuration has no subscription to remove the device from.
  ASSERT_TRUE(ask());
  click(QStringLiteral("dialogConfirm"));
  const QString unknown = QStringLiteral("اشتراک مربوط به کانفیگ فعلی مشخص نیست.");
  ASSERT_TRUE(renderer->settleUntil([&] { return renderer->showsText(unknown); }));
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("home_revoke_without_subscription"));
  EXPECT_TRUE(renderer->startsFromRight(unknown));
  EXPECT_TRUE(vpn().hasConfig());
  EXPECT_FALSE(renderer->showsText(QStringLiteral("حذف دستگاه از سرور")));
}

TEST_F(HomeScreensScreenTest, ImportPageEmptyFilledAndBusy) {
  ui::testing::CurrentUiServicesScope shellPresenters{withShellPresenters()};
  ASSERT_TRUE(renderer->load(QStringLiteral("pages/ImportConfigPage.qml")));
  addShellHost(QStringLiteral("SnackBarHost"));
  renderer->settle(900);
  renderer->saveScreenshot(QStringLiteral("import_empty"));
  for (const char* text : {"مدیریت کانفیگ", "Import دستی کانفیگ VLESS", "اطلاعات کانفیگ جدید",
                           "Paste از کلیپ‌بورد", "Import کانفیگ"}) {
    EXPECT_TRUE(renderer->showsText(QString::fromUtf8(text))) << text;
  }
  EXPECT_TRUE(renderer->startsFromRight(QStringLiteral("اطلاعات کانفیگ جدید")));
  EXPECT_FALSE(renderer->showsText(QStringLiteral("حذف کانفیگ فعال")));
  // The field's placeholder starts where a typed link starts: at the left.
  EXPECT_FALSE(
      renderer->startsFromRight(QStringLiteral("vless://...  trojan://...  https://...")));
  // The address's scheme inside the Persian sentence reads "https://", not "//:https".
  EXPECT_TRUE(renderer->readsLeftToRight(QStringLiteral("یا نشانی https://"),
                                         QStringLiteral("https://")));
  expectWordsFromRight({{"Import دستی کانفیگ VLESS", {"Import", "دستی", "کانفیگ", "VLESS"}},
                        {"Paste از کلیپ‌بورد", {"Paste", "از", "کلیپ‌بورد"}},
                        {"Import کانفیگ", {"Import", "کانفیگ"}}});

  // A link typed in: left to right in its field.
  QObject* page = renderer->root()->findChild<QObject*>(QStringLiteral("importConfigModel"));
  ASSERT_NE(page, nullptr);
  page->setProperty("linkText", kLink);
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("import_filled"));
  QQuickItem* field = renderer->findItem(QStringLiteral("linkField"));
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->property("text").toString(), kLink);
  EXPECT_FALSE(field->property("effectiveHorizontalAlignment").toInt() & Qt::AlignRight);

  // Text that holds no server leaves the page as it was and says why in a red bar at the bottom.
  const QString notALink = QStringLiteral("not a link at all");
  page->setProperty("linkText", notALink);
  QMetaObject::invokeMethod(page, "importLink");
  renderer->settle(400);
  renderer->saveScreenshot(QStringLiteral("import_invalid"));
  const QString refused = QStringLiteral("لینک یا اشتراک خوانده نشد");
  EXPECT_TRUE(renderer->showsTextContaining(refused));
  EXPECT_TRUE(renderer->startsFromRight(refused));
  const QRectF bar = renderer->sceneRectOf(refused);
  EXPECT_GT(bar.top(), renderer->root()->height() - 80) << "the message is not at the bottom";
  const QColor barColour = renderer->grab().pixelColor(QPoint(8, int(bar.center().y())));
  EXPECT_GT(barColour.red(), 150) << barColour.name().toStdString();
  EXPECT_LT(barColour.green(), 110) << barColour.name().toStdString();
  EXPECT_EQ(field->property("text").toString(), notALink);

  // With an active configuration while the controller connects: everything waits.
  ASSERT_EQ(finish(vpn().importConfig(kLink)).errorText(), "");
  platform->script["startVless"].push_back({.hold = true, .error = nullptr});
  auto connecting = corvane::testing::start(vpn().connect());
  renderer->settle(600);
  renderer->saveScreenshot(QStringLiteral("import_busy"));
  EXPECT_TRUE(
      renderer->showsText(QStringLiteral("تا پایان عملیات VPN نمی‌توانی کانفیگ را تغییر دهی.")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("مدیریت کانفیگ فعلی")));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("Frankfurt • Tesmir")));
  EXPECT_FALSE(renderer->findItem(QStringLiteral("importButton"))->isEnabled());
  EXPECT_FALSE(renderer->findItem(QStringLiteral("removeConfigButton"))->isEnabled());
  platform->answerHeld();
  ASSERT_TRUE(renderer->settleUntil([&] { return connecting->finished; }));
  ASSERT_TRUE(renderer->settleUntil([&] { return renderer->showsText("VPN متصل است"); }));
  renderer->saveScreenshot(QStringLiteral("import_connected"));
  expectWordsFromRight({{"VPN متصل است", {"VPN", "متصل", "است"}}});
}

// A subscription of several servers: each with its name, protocol, server and delay (measured,
// no answer, still testing), and the refused one with a short Persian line.
TEST_F(HomeScreensScreenTest, ImportPageListsTheServersOfASubscriptionWithTheirDelays) {
  ui::testing::CurrentUiServicesScope shellPresenters{withShellPresenters()};
  ASSERT_TRUE(renderer->load(QStringLiteral("pages/ImportConfigPage.qml")));
  QObject* page = renderer->root()->findChild<QObject*>(QStringLiteral("importConfigModel"));
  ASSERT_NE(page, nullptr);
  page->setProperty("linkText",
                    QStringLiteral("trojan://pw@de.example:443?security=tls#Frankfurt%20Trojan\n"
                                   "vless://id@k.example:1?type=kcp&seed=s#Old%20KCP\n"
                                   "ss://YWVzLTI1Ni1nY206cHc=@nl.example:8388#Amsterdam%20SS\n"
                                   "hy2://auth@fi.example:443?sni=fi.example#Helsinki%20Hy2\n"
                                   "socks://dTpw@tr.example:1080#Istanbul%20SOCKS\n"));
  QMetaObject::invokeMethod(page, "importLink");
  ASSERT_TRUE(renderer->settleUntil([&] { return platform->delays.size() == 3u; }));
  platform->answerDelay(87);
  platform->answerDelay(-1);
  ASSERT_TRUE(renderer->settleUntil([&] { return platform->delays.size() == 2u; }));
  platform->answerDelay(212);
  renderer->settle(500);
  renderer->saveScreenshot(QStringLiteral("import_server_list"));
  for (const char* text : {"4 سرور پیدا شد؛ یکی را برای اتصال انتخاب کن. 1 مورد خوانده نشد.",
                           "Frankfurt Trojan", "Trojan · de.example:443", "87 ms", "پاسخ نداد",
                           "212 ms", "در حال آزمون…", "Old KCP",
                           "خوانده نشد یا هستهٔ برنامه آن را اجرا نمی‌کند"}) {
    EXPECT_TRUE(renderer->showsText(QString::fromUtf8(text))) << text;
  }
  EXPECT_TRUE(renderer->startsFromRight(QStringLiteral("Frankfurt Trojan")));
  // The list appears under the import button: the page scrolls up to it.
  EXPECT_TRUE(renderer->fitsInWindow(
      QStringLiteral("4 سرور پیدا شد؛ یکی را برای اتصال انتخاب کن. 1 مورد خوانده نشد.")));
  EXPECT_TRUE(renderer->fitsInWindow(QStringLiteral("Istanbul SOCKS")));
  EXPECT_FALSE(renderer->findItem(QStringLiteral("serverRow1"))->isEnabled());  // refused
  EXPECT_TRUE(renderer->findItem(QStringLiteral("serverRow0"))->isEnabled());
  while (!platform->delays.empty()) platform->answerDelay(-1);
}

}  // namespace
}  // namespace tesmir::pages
