// The root view with its hosts, rendered off screen: routes on the stack, a snack bar, a
// confirmation dialog and a bottom sheet, each as the user sees it.
#include <gtest/gtest.h>
#include <QPointer>
#include <QTest>

#include "pages/testing/scripted_session_check.h"
#include "shell/shell.h"
#include "ui/testing/screen_renderer.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::app {
namespace {

using ui::testing::ScreenRenderer;

ui::UiServices withDoubledVersion(ui::UiServices services, const ui::testing::UiDoubles& doubles) {
  services.packageInfo = doubles.packageInfo;
  return services;
}

class ShellScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The gate under the routes waits on a check that never answers.
    AppGateModel::defaultSessionCheck() = sessions.check();
    ASSERT_TRUE(screen.load(QStringLiteral("qml/Main.qml")));
    screen.settle(300);
  }
  void TearDown() override { Shell::instance().snackBars()->hide(); }
  // Clicks the centre of the visible item named `objectName`.
  void click(const QString& objectName) {
    QQuickItem* item = screen.findItem(objectName);
    ASSERT_NE(item, nullptr) << objectName.toStdString();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&screen.view(), Qt::LeftButton, {}, centre.toPoint());
  }

  testing::ScriptedSessionCheck sessions;
  // The shell's own navigator and presenters; the version comes from a double.
  ui::testing::UiDoubles doubles;
  ui::testing::CurrentUiServicesScope scope{
      withDoubledVersion(Shell::instance().services(), doubles)};
  ScreenRenderer screen;
  Shell& shell = Shell::instance();
};

TEST_F(ShellScreenTest, PushedPageOverTheGateAndBack) {
  EXPECT_TRUE(screen.showsText(QStringLiteral("در حال بررسی حساب کاربری")));
  auto pending = shell.navigator()->push(QStringLiteral("/about"));
  screen.settle();
  EXPECT_TRUE(screen.showsText(QStringLiteral("درباره ما")));
  EXPECT_FALSE(screen.showsText(QStringLiteral("در حال بررسی حساب کاربری")));
  screen.saveScreenshot(QStringLiteral("shell_about_pushed"));

  QQuickItem* back = screen.findItem(QStringLiteral("backButton"));
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(&screen.view(), Qt::LeftButton, {},
                    back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
  screen.settle();
  EXPECT_TRUE(pending.isReady());
  EXPECT_FALSE(screen.showsText(QStringLiteral("درباره ما")));
  EXPECT_TRUE(screen.showsText(QStringLiteral("در حال بررسی حساب کاربری")));
}

TEST_F(ShellScreenTest, ReplaceAllLeavesOnlyTheNewRoute) {
  auto pending = shell.navigator()->push(QStringLiteral("/about"));
  screen.settle();
  shell.navigator()->replaceAll(QStringLiteral("/login"));
  screen.settle();
  EXPECT_TRUE(pending.isReady());
  EXPECT_FALSE(screen.showsText(QStringLiteral("درباره ما")));
  EXPECT_EQ(shell.navigator()->routes(), QStringList{"/login"});
  EXPECT_NE(screen.findItem(QStringLiteral("loginScreen")), nullptr);
  screen.saveScreenshot(QStringLiteral("shell_login_route"));
}

TEST_F(ShellScreenTest, ReplaceAllEndsTheGateWithTheScreenItShows) {
  // After a sign-out nothing of the gate may live on behind the routes: not its login screen,
  // and not the home screen (with its model, which the tray would still reach) of the user who
  // left.
  sessions.answer(testing::ScriptedSessionCheck::Answer::SignedOut);
  ASSERT_TRUE(screen.settleUntil(
      [&] { return screen.findItem(QStringLiteral("loginScreen")) != nullptr; }));
  QPointer<QQuickItem> gate = screen.findItem(QStringLiteral("AppGate"));
  QPointer<QQuickItem> gateLogin = screen.findItem(QStringLiteral("loginScreen"));
  ASSERT_TRUE(gate && gateLogin);

  shell.navigator()->replaceAll(QStringLiteral("/about"));
  EXPECT_TRUE(screen.settleUntil([&] { return gate.isNull() && gateLogin.isNull(); }))
      << "the gate outlived the stack it was replaced in";
}

TEST_F(ShellScreenTest, SnackBarShowsRightToLeftAndReplacesTheOneOnScreen) {
  ui::SnackBar first;
  first.text = QStringLiteral("پیام اول");
  first.kind = ui::ViewState::Message::error;
  shell.snackBars()->show(first);
  ui::SnackBar second;
  second.text = QStringLiteral("لینک کپی شد.");
  second.kind = ui::ViewState::Message::success;
  second.icon = QStringLiteral("check_circle");
  second.floating = true;
  second.actionText = QStringLiteral("باشه");
  second.durationMs = 0;
  shell.snackBars()->show(second);
  screen.settle();
  screen.saveScreenshot(QStringLiteral("shell_snack_bar"));

  EXPECT_FALSE(screen.showsText(QStringLiteral("پیام اول")));
  EXPECT_TRUE(screen.showsText(QStringLiteral("لینک کپی شد.")));
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("لینک کپی شد.")));
  EXPECT_TRUE(screen.readsBefore(QStringLiteral("لینک کپی شد."), QStringLiteral("باشه")));
  const QRectF bar =
      screen.findItem(QStringLiteral("snackBar"))->mapRectToScene(QRectF(0, 0, 1, 1));
  EXPECT_EQ(bar.left(), 16);  // floating

  QTest::mouseClick(&screen.view(), Qt::LeftButton, {},
                    screen.sceneRectOf(QStringLiteral("باشه")).center().toPoint());
  screen.settle(400);
  EXPECT_FALSE(shell.snackBars()->shown());
}

TEST_F(ShellScreenTest, ConfirmDialogAnswersWithTheButtonPressed) {
  std::optional<bool> answer;
  auto ask = [&]() -> QCoro::Task<void> {
    ui::ConfirmDialog dialog{
        QStringLiteral("خروج از حساب"), QStringLiteral("ادامه می‌دهی؟"),
        QStringLiteral("خروج"),         QStringLiteral("انصراف"),
        QStringLiteral("logout"),       true};
    auto answered = shell.dialogs()->confirm(dialog);
    answer = co_await answered;
  };
  auto asking = ask();
  screen.settle();
  screen.saveScreenshot(QStringLiteral("shell_dialog"));
  EXPECT_TRUE(screen.showsText(QStringLiteral("خروج از حساب")));
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("خروج از حساب")));
  EXPECT_TRUE(screen.readsBefore(QStringLiteral("انصراف"), QStringLiteral("خروج")) ||
              screen.readsBefore(QStringLiteral("خروج"), QStringLiteral("انصراف")));
  click(QStringLiteral("dialogConfirm"));
  screen.settle(400);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(*answer);
  EXPECT_FALSE(screen.showsText(QStringLiteral("خروج از حساب")));

  answer.reset();
  auto askingAgain = ask();
  screen.settle();
  QTest::keyClick(&screen.view(), Qt::Key_Escape);
  screen.settle(400);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(*answer);
}

TEST_F(ShellScreenTest, SheetClosesWithWhatItFinishesWith) {
  std::optional<QVariant> result;
  auto open = [&]() -> QCoro::Task<void> {
    const QUrl component = QUrl::fromLocalFile(QStringLiteral(TESMIR_TEST_SHEET));
    QVariantMap properties;
    properties.insert(QStringLiteral("text"), QStringLiteral("مدیریت اتصال"));
    ui::SheetOptions options;
    options.backdropOpacity = 0.6;
    auto closed = shell.sheets()->show(component, properties, options);
    result = co_await closed;
  };
  auto opening = open();
  screen.settle();
  screen.saveScreenshot(QStringLiteral("shell_sheet"));
  ASSERT_TRUE(screen.showsText(QStringLiteral("مدیریت اتصال")));
  const QRectF sheet = screen.sceneRectOf(QStringLiteral("مدیریت اتصال"));
  EXPECT_GT(sheet.top(), 720 - 200);  // at the bottom

  QQuickItem* content = screen.itemsWithText(QStringLiteral("مدیریت اتصال")).first()->parentItem();
  QMetaObject::invokeMethod(content, "finished",
                            Q_ARG(QVariant, QVariant(QStringLiteral("connect"))));
  screen.settle(400);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, QStringLiteral("connect"));
  EXPECT_FALSE(screen.showsText(QStringLiteral("مدیریت اتصال")));
}

// A message about what a sheet did (a link copied) is drawn over the sheet, and its button takes
// the press while the sheet stays open.
TEST_F(ShellScreenTest, SnackBarOverAnOpenSheetCanBePressed) {
  std::optional<QVariant> result;
  auto open = [&]() -> QCoro::Task<void> {
    QVariantMap properties;
    properties.insert(QStringLiteral("text"), QStringLiteral("مدیریت اتصال"));
    auto closed = shell.sheets()->show(QUrl::fromLocalFile(QStringLiteral(TESMIR_TEST_SHEET)),
                                       properties, ui::SheetOptions{});
    result = co_await closed;
  };
  auto opening = open();
  screen.settle();
  ui::SnackBar copied;
  copied.text = QStringLiteral("لینک VLESS دستگاه «Laptop» کپی شد.");
  copied.kind = ui::ViewState::Message::success;
  copied.floating = true;
  copied.actionText = QStringLiteral("باشه");
  copied.durationMs = 0;
  shell.snackBars()->show(copied);
  screen.settle();
  screen.saveScreenshot(QStringLiteral("shell_snack_bar_over_sheet"));

  QQuickItem* bar = screen.findItem(QStringLiteral("snackBar"));
  ASSERT_NE(bar, nullptr);
  const QList<QQuickItem*> sheetTexts = screen.itemsWithText(QStringLiteral("مدیریت اتصال"));
  ASSERT_FALSE(sheetTexts.isEmpty());
  EXPECT_TRUE(ScreenRenderer::drawnAbove(bar, sheetTexts.first()));
  EXPECT_TRUE(screen.showsText(QStringLiteral("لینک VLESS دستگاه «Laptop» کپی شد.")));
  EXPECT_TRUE(screen.fitsInWindow(QStringLiteral("باشه")));

  QTest::mouseClick(&screen.view(), Qt::LeftButton, {},
                    screen.sceneRectOf(QStringLiteral("باشه")).center().toPoint());
  screen.settle(400);
  EXPECT_FALSE(shell.snackBars()->shown());
  EXPECT_FALSE(result.has_value()) << "the press went through to the sheet's backdrop";
  shell.sheets()->close();
  screen.settle(300);
}

}  // namespace
}  // namespace tesmir::app
