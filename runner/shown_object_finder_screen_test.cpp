// The automation finds the page the user sees, not the one the stack is moving out: right after
// a sign-out the gate's own login screen is still drawn while it leaves, and a sign-in typed into
// it would change nothing on screen.
#include "shown_object_finder.h"

#include <gtest/gtest.h>
#include <QQuickItem>

#include "pages/testing/scripted_session_check.h"
#include "shell/shell.h"
#include "ui/testing/screen_renderer.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::runner {
namespace {

using app::testing::ScriptedSessionCheck;

class ShownObjectFinderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::AppGateModel::defaultSessionCheck() = sessions.check();
    ASSERT_TRUE(screen.load(QStringLiteral("qml/Main.qml")));
    sessions.answer(ScriptedSessionCheck::Answer::SignedOut);
    ASSERT_TRUE(screen.settleUntil([&] { return gateLogin() != nullptr; }));
  }
  QQuickItem* gateLogin() { return screen.findItem(QStringLiteral("loginScreen")); }
  QObject* find(const QString& name) { return findShownObject(screen.root(), name); }

  // The shell's own navigator and presenters; the version comes from a double.
  static ui::UiServices shellServices(const ui::testing::UiDoubles& doubles) {
    ui::UiServices services = app::Shell::instance().services();
    services.packageInfo = doubles.packageInfo;
    return services;
  }

  ScriptedSessionCheck sessions;
  ui::testing::UiDoubles doubles;
  ui::testing::CurrentUiServicesScope scope{shellServices(doubles)};
  ui::testing::ScreenRenderer screen;
  app::Shell& shell = app::Shell::instance();
};

TEST_F(ShownObjectFinderTest, ThePageReplacingEverythingIsFoundWhileTheOldOneStillLeaves) {
  QQuickItem* leaving = gateLogin();
  shell.navigator()->replaceAll(QStringLiteral("/login"));
  // No settling: the gate and its login screen are still drawn, on their way out.
  ASSERT_TRUE(leaving->isVisible());
  QObject* found = find(QStringLiteral("loginScreen"));
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, leaving);
  // The route's own screen, on the app's stack (not the gate's).
  EXPECT_EQ(qobject_cast<QQuickItem*>(found)->parentItem()->objectName().toStdString(), "pages");
  EXPECT_EQ(find(QStringLiteral("AppGate")), nullptr);
}

TEST_F(ShownObjectFinderTest, APushedPageCoversThePageBelowAtOnce) {
  auto pending = shell.navigator()->push(QStringLiteral("/about"));
  ASSERT_TRUE(gateLogin()->isVisible());
  EXPECT_NE(find(QStringLiteral("AboutPage")), nullptr);
  EXPECT_EQ(find(QStringLiteral("loginScreen")), nullptr);

  screen.settle();
  shell.navigator()->pop();
  // Going back: the page below is the user's again at once, the popped one is leaving.
  EXPECT_NE(find(QStringLiteral("loginScreen")), nullptr);
  EXPECT_EQ(find(QStringLiteral("AboutPage")), nullptr);
}

}  // namespace
}  // namespace tesmir::runner
