// The settings page rendered off screen: the connection modes, start with the system, and the
// protection check's result all green and with one red line. PNGs under the build tree's
// screenshots/; any QML warning fails the test.
#include <gtest/gtest.h>

#include <qcoro/qcorosignal.h>
#include <QTemporaryDir>
#include <QTimer>

#include "pages/diagnostics_model.h"
#include "pages/settings_model.h"
#include "services/preferences_store.h"
#include "ui/testing/screen_renderer.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using ui::testing::ScreenRenderer;

desktop::ProtectionFacts allGreen() {
  desktop::ProtectionFacts facts;
  facts.connected = true;
  facts.ipv4 = {true, QStringLiteral("corvane_tun")};
  facts.ipv6 = {true, QStringLiteral("corvane_tun")};
  facts.dnsServers = {
      {QHostAddress(QStringLiteral("192.168.1.1")), {true, QStringLiteral("corvane_tun")}}};
  facts.seenAddress = QStringLiteral("203.0.113.7");
  facts.seenCountry = QStringLiteral("DE");
  facts.serverName = QStringLiteral("203.0.113.7");
  facts.serverAddresses = {QStringLiteral("203.0.113.7")};
  return facts;
}

class SettingsScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The settings store and the autostart folder of a user of the test's own.
    static QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
  }
  void SetUp() override {
    renderer = std::make_unique<ScreenRenderer>();  // the program's default window
    ASSERT_TRUE(renderer->load(QStringLiteral("pages/SettingsPage.qml")));
    renderer->settle(600);
    settings = renderer->root()->findChild<SettingsModel*>(QStringLiteral("settingsModel"));
    diagnostics =
        renderer->root()->findChild<DiagnosticsModel*>(QStringLiteral("diagnosticsModel"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(diagnostics, nullptr);
  }

  ui::testing::UiDoubles ui;
  ui::testing::CurrentUiServicesScope scope{ui.services()};
  std::unique_ptr<ScreenRenderer> renderer;
  SettingsModel* settings = nullptr;
  DiagnosticsModel* diagnostics = nullptr;
};

TEST_F(SettingsScreenTest, ModesStartWithTheSystemAndDiagnostics) {
  renderer->saveScreenshot(QStringLiteral("settings_page"));
  for (const char* text :
       {"تنظیمات", "حالت اتصال", "تونل (پیشنهادی)", "پروکسی سیستم", "اجرا با روشن شدن سیستم",
        "آیا محافظت می‌شوم؟", "ذخیرهٔ گزارش عیب‌یابی"}) {
    EXPECT_TRUE(renderer->showsText(QString::fromUtf8(text))) << text;
  }
  EXPECT_TRUE(renderer->startsFromRight(QStringLiteral("حالت اتصال")));
  // The kill switch: off by default, its row bound to the setting and to the controller.
  EXPECT_TRUE(renderer->showsText(QStringLiteral("قطع اینترنت هنگام قطع وی\u200cپی\u200cان")));
  QQuickItem* killSwitch = renderer->findItem(QStringLiteral("killSwitchSwitch"));
  ASSERT_NE(killSwitch, nullptr);
  EXPECT_FALSE(killSwitch->property("checked").toBool());
  EXPECT_FALSE(VpnService::instance().killSwitch());
  settings->setKillSwitch(true);
  renderer->settle(300);
  EXPECT_TRUE(killSwitch->property("checked").toBool());
  EXPECT_TRUE(VpnService::instance().killSwitch());
  EXPECT_TRUE(loadConnectionSettings(sharedPreferences()).killSwitch);
  settings->setKillSwitch(false);
  EXPECT_FALSE(loadConnectionSettings(sharedPreferences()).killSwitch);
  EXPECT_TRUE(renderer->findItem(QStringLiteral("tunnelMode"))->property("chosen").toBool());

  // The modes, the switches and both diagnostics on the first screen.
  for (const char* text :
       {"تونل (پیشنهادی)", "پروکسی سیستم",
        "قطع اینترنت هنگام قطع وی‌پی‌ان", "اتصال هنگام باز شدن برنامه",
        "اجرا با روشن شدن سیستم", "آیا محافظت می‌شوم؟",
        "ذخیرهٔ گزارش عیب‌یابی"}) {
    EXPECT_TRUE(renderer->fitsInWindow(QString::fromUtf8(text))) << text;
  }

  // The diagnostics are buttons: a filled one in the app's primary colour, an outlined one.
  const QImage page = renderer->grab();
  const QRectF check = renderer->sceneRectOf(QStringLiteral("آیا محافظت می‌شوم؟"));
  const QColor fill = page.pixelColor(QPoint(int(check.left()) + 20, int(check.center().y())));
  EXPECT_GT(fill.lightness(), 160) << fill.name().toStdString();
  EXPECT_GT(fill.blue(), fill.red()) << fill.name().toStdString();

  // A switch shows its state: a light filled track when on, an outlined one when off.
  const auto trackPixel = [&](const char* name, qreal fromTop) {
    const QQuickItem* track =
        renderer->findItem(QString::fromLatin1(name))->property("indicator").value<QQuickItem*>();
    const QPointF at = track->mapToScene(QPointF(track->width() / 2, fromTop));
    return renderer->grab().pixelColor(at.toPoint());
  };
  EXPECT_GT(trackPixel("connectAtStartSwitch", 1).lightness(), 100) << "no outline when off";
  settings->setConnectAtStart(true);
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("settings_connect_at_start_on"));
  EXPECT_GT(trackPixel("connectAtStartSwitch", 3).lightness(), 160) << "not filled when on";
  settings->setConnectAtStart(false);

  settings->setProxyMode(true);
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("settings_proxy_mode"));
  EXPECT_TRUE(renderer->findItem(QStringLiteral("proxyMode"))->property("chosen").toBool());
  EXPECT_FALSE(renderer->findItem(QStringLiteral("tunnelMode"))->property("chosen").toBool());
  settings->setProxyMode(false);
}

// While the check runs its button says so with a ring and takes no second press; its answer
// then shows as lines.
TEST_F(SettingsScreenTest, TheProtectionCheckIsBusyUntilItsAnswer) {
  QTimer answer;
  answer.setSingleShot(true);
  diagnostics->setFactsSource([timer = &answer]() -> QCoro::Task<desktop::ProtectionFacts> {
    co_await qCoro(timer, &QTimer::timeout);
    co_return allGreen();
  });
  diagnostics->checkProtection();
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("settings_protection_checking"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("در حال بررسی…")));
  EXPECT_FALSE(renderer->showsText(QStringLiteral("آیا محافظت می‌شوم؟")));
  QQuickItem* button = renderer->findItem(QStringLiteral("checkProtectionButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_TRUE(button->property("busy").toBool());

  answer.start(0);
  renderer->settle(300);
  EXPECT_FALSE(diagnostics->checking());
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(renderer->showsText(QStringLiteral("IPv4: از تونل VPN می‌گذرد.")));
}

TEST_F(SettingsScreenTest, TheProtectionResultAllGreenAndWithOneRedLine) {
  diagnostics->showProtection(allGreen());
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("settings_protection_all_green"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral("IPv4: از تونل VPN می‌گذرد.")));
  EXPECT_TRUE(renderer->showsText(
      QStringLiteral("سرور DNS 192.168.1.1: از تونل VPN می‌گذرد.")));
  EXPECT_TRUE(renderer->showsTextContaining(QStringLiteral("203.0.113.7 (DE)")));
  EXPECT_EQ(renderer->itemsWithText(QStringLiteral("cancel")).size(), 0);
  EXPECT_EQ(renderer->itemsWithText(QStringLiteral("check_circle")).size(), 4);
  // The result makes the page longer than the window: its scroll bar shows, and scrolled to its
  // end the support bundle's button is whole in the window.
  QQuickItem* cue = renderer->findItem(QStringLiteral("scrollCue"));
  ASSERT_NE(cue, nullptr);
  constexpr int kAlwaysOn = 2;  // ScrollBar.AlwaysOn
  EXPECT_EQ(cue->property("policy").toInt(), kAlwaysOn);
  QQuickItem* scroller = renderer->findItem(QStringLiteral("settingsScroller"));
  ASSERT_NE(scroller, nullptr);
  scroller->setProperty("contentY",
                        scroller->property("contentHeight").toReal() - scroller->height());
  renderer->settle(200);
  renderer->saveScreenshot(QStringLiteral("settings_protection_scrolled"));
  EXPECT_TRUE(renderer->fitsInWindow(QStringLiteral("ذخیرهٔ گزارش عیب‌یابی")));
  scroller->setProperty("contentY", 0);

  desktop::ProtectionFacts leaking = allGreen();
  leaking.dnsServers[0].second = {true, QStringLiteral("eth0")};
  diagnostics->showProtection(leaking);
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("settings_protection_dns_red"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral(
      "سرور DNS 192.168.1.1: بیرون از تونل، از eth0 می‌رود.")));
  EXPECT_EQ(renderer->itemsWithText(QStringLiteral("cancel")).size(), 1);
  EXPECT_EQ(renderer->itemsWithText(QStringLiteral("check_circle")).size(), 3);

  // The kill switch on, but the system holds nothing back.
  desktop::ProtectionFacts unheld = allGreen();
  unheld.killSwitch = true;
  unheld.trafficHeld = false;
  diagnostics->showProtection(unheld);
  renderer->settle(300);
  scroller->setProperty("contentY",
                        scroller->property("contentHeight").toReal() - scroller->height());
  renderer->settle(200);
  renderer->saveScreenshot(QStringLiteral("settings_protection_hold_red"));
  EXPECT_TRUE(
      renderer->showsText(QStringLiteral("قطع اینترنت هنگام قطع وی‌پی‌ان: روشن است، اما "
                                         "سیستم "
                                         "ترافیک بیرون از "
                                         "تونل را نگه نمی‌دارد.")));
  EXPECT_EQ(renderer->itemsWithText(QStringLiteral("cancel")).size(), 1);
  EXPECT_EQ(renderer->itemsWithText(QStringLiteral("check_circle")).size(), 4);
}

}  // namespace
}  // namespace tesmir::pages
