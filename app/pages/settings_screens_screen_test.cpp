// The settings page rendered off screen: the connection modes, start with the system, and the
// protection check's result all green and with one red line. PNGs under the build tree's
// screenshots/; any QML warning fails the test.
#include <gtest/gtest.h>

#include <QTemporaryDir>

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
    renderer = std::make_unique<ScreenRenderer>(QSize(900, 1100));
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

  settings->setProxyMode(true);
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("settings_proxy_mode"));
  EXPECT_TRUE(renderer->findItem(QStringLiteral("proxyMode"))->property("chosen").toBool());
  EXPECT_FALSE(renderer->findItem(QStringLiteral("tunnelMode"))->property("chosen").toBool());
  settings->setProxyMode(false);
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

  desktop::ProtectionFacts leaking = allGreen();
  leaking.dnsServers[0].second = {true, QStringLiteral("eth0")};
  diagnostics->showProtection(leaking);
  renderer->settle(300);
  renderer->saveScreenshot(QStringLiteral("settings_protection_dns_red"));
  EXPECT_TRUE(renderer->showsText(QStringLiteral(
      "سرور DNS 192.168.1.1: بیرون از تونل، از eth0 می‌رود.")));
  EXPECT_EQ(renderer->itemsWithText(QStringLiteral("cancel")).size(), 1);
  EXPECT_EQ(renderer->itemsWithText(QStringLiteral("check_circle")).size(), 3);
}

}  // namespace
}  // namespace tesmir::pages
