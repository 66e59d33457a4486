// The gate rendered off screen: its loading screen while the check runs, the error screen
// with its retry, and the switch to the login screen.
#include <gtest/gtest.h>
#include <QTest>

#include "pages/app_gate_model.h"
#include "pages/testing/scripted_session_check.h"
#include "ui/testing/screen_renderer.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::app {
namespace {

using Answer = testing::ScriptedSessionCheck::Answer;

class GateScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doubles.packageInfo->mode = ui::testing::FixedPackageInfo::Mode::HeldUntilReleased;
    AppGateModel::defaultSessionCheck() = sessions.check();
    ASSERT_TRUE(screen.load(QStringLiteral("pages/AppGate.qml")));
    screen.settle();
  }

  testing::ScriptedSessionCheck sessions;
  ui::testing::UiDoubles doubles;
  ui::testing::CurrentUiServicesScope scope{doubles.services()};
  ui::testing::ScreenRenderer screen;
};

TEST_F(GateScreenTest, LoadingScreenWhileTheCheckRuns) {
  for (const char* text :
       {"TESMIR VPN", "در حال بررسی حساب کاربری", "Secure connection, simplified."}) {
    EXPECT_TRUE(screen.showsText(QString::fromUtf8(text))) << text;
  }
  EXPECT_EQ(screen.findItem(QStringLiteral("versionText"))->property("text"),
            QStringLiteral("..."));
  screen.saveScreenshot(QStringLiteral("gate_loading_no_version"));

  doubles.packageInfo->release();
  screen.settle(100);
  EXPECT_TRUE(screen.showsText(QStringLiteral("v1.1.3 (5)")));
  // The slogan sits above the version line, at the bottom.
  EXPECT_LT(screen.sceneRectOf(QStringLiteral("Secure connection")).bottom(),
            screen.sceneRectOf(QStringLiteral("v1.1.3 (5)")).top());
  EXPECT_NEAR(screen.sceneRectOf(QStringLiteral("v1.1.3 (5)")).bottom(), 720 - 24, 2);
  screen.saveScreenshot(QStringLiteral("gate_loading"));
}

TEST_F(GateScreenTest, FailedCheckShowsTheErrorScreenAndRetryShowsLoadingAgain) {
  sessions.answer(Answer::Fails);
  screen.settle();
  for (const char* text :
       {"بررسی حساب انجام نشد", "ارتباط اینترنت و سرویس را بررسی کن، سپس دوباره تلاش کن.",
        "تلاش مجدد"}) {
    EXPECT_TRUE(screen.showsText(QString::fromUtf8(text))) << text;
  }
  EXPECT_FALSE(screen.showsText(QStringLiteral("TESMIR VPN")));
  // Right to left: the button's refresh symbol leads its text.
  EXPECT_TRUE(screen.readsBefore(QStringLiteral("refresh"), QStringLiteral("تلاش مجدد")));
  EXPECT_LE(screen.findItem(QStringLiteral("retryButton"))->width(), 420);
  screen.saveScreenshot(QStringLiteral("gate_error"));

  QQuickItem* retry = screen.findItem(QStringLiteral("retryButton"));
  QTest::mouseClick(&screen.view(), Qt::LeftButton, {},
                    retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
  screen.settle();
  EXPECT_EQ(sessions.calls(), 2);
  EXPECT_TRUE(screen.showsText(QStringLiteral("در حال بررسی حساب کاربری")));
  EXPECT_FALSE(screen.showsText(QStringLiteral("بررسی حساب انجام نشد")));
}

TEST_F(GateScreenTest, SignedOutShowsTheLoginScreen) {
  sessions.answer(Answer::SignedOut);
  screen.settle();
  EXPECT_FALSE(screen.showsText(QStringLiteral("در حال بررسی حساب کاربری")));
  EXPECT_NE(screen.findItem(QStringLiteral("loginScreen")), nullptr);
  screen.saveScreenshot(QStringLiteral("gate_login"));
}

}  // namespace
}  // namespace tesmir::app
