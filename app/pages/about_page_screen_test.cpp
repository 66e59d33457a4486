// The About page rendered off screen: its texts, in order, right to left.
#include <gtest/gtest.h>
#include <QTest>

#include "ui/testing/screen_renderer.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::app {
namespace {

class AboutPageScreenTest : public ::testing::Test {
 protected:
  ui::testing::UiDoubles doubles;
  ui::testing::CurrentUiServicesScope scope{doubles.services()};
  ui::testing::ScreenRenderer screen;
};

TEST_F(AboutPageScreenTest, ShowsTheProductVersionFeaturesAndContacts) {
  ASSERT_TRUE(screen.load(QStringLiteral("pages/AboutPage.qml")));
  screen.settle();
  screen.saveScreenshot(QStringLiteral("about_page"));

  const char* const inOrder[] = {"Tesmir VPN",
                                 "اتصال امن، سریع و بدون دردسر",
                                 "نسخه 1.1.3",
                                 "درباره برنامه",
                                 "ویژگی‌ها",
                                 "دریافت و مدیریت سریع کانفیگ‌ها",
                                 "نمایش دقیق حجم مصرف‌شده و باقی‌مانده",
                                 "مدیریت دستگاه‌های متصل به اشتراک",
                                 "اتصال امن با پروتکل VLESS"};
  qreal previousTop = -1;
  for (const char* text : inOrder) {
    const QRectF rect = screen.sceneRectOf(QString::fromUtf8(text));
    ASSERT_FALSE(rect.isEmpty()) << text;
    EXPECT_GT(rect.top(), previousTop) << text;
    previousTop = rect.top();
  }
  EXPECT_TRUE(screen.showsText(QStringLiteral("درباره ما")));
  EXPECT_TRUE(screen.showsTextContaining(QStringLiteral("تسمیر VPN برای مدیریت")));

  // Right to left: the back button leads the top row, card titles and features start on the right.
  EXPECT_TRUE(screen.readsBefore(QStringLiteral("arrow_forward"), QStringLiteral("درباره ما")));
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("arrow_forward")));
  // The title sits beside the back button, not at the far end of the bar.
  const QRectF back = screen.sceneRectOf(QStringLiteral("arrow_forward"));
  const QRectF title = ui::testing::ScreenRenderer::paintedSceneRect(
      screen.itemsWithText(QStringLiteral("درباره ما")).first());
  EXPECT_LT(back.left() - title.right(), 120) << "the title is " << back.left() - title.right()
                                              << " px from the back button";
  EXPECT_TRUE(
      screen.readsBefore(QStringLiteral("speed"), QStringLiteral("دریافت و مدیریت سریع کانفیگ‌ها")));
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("درباره برنامه")));
  EXPECT_TRUE(screen.startsFromRight(QStringLiteral("دریافت و مدیریت سریع کانفیگ‌ها")));

  // The cards further down, once scrolled to.
  QQuickItem* flickable = nullptr;
  for (QQuickItem* item : screen.root()->findChildren<QQuickItem*>()) {
    if (item->inherits("QQuickFlickable")) flickable = item;
  }
  ASSERT_NE(flickable, nullptr);
  flickable->setProperty("contentY",
                         flickable->property("contentHeight").toReal() - flickable->height());
  screen.settle(200);
  screen.saveScreenshot(QStringLiteral("about_page_bottom"));
  for (const char* text : {"توسعه‌دهنده", "  تیم توسعه", "ارتباط با ما", "  ایمیل پشتیبانی",
                           "  وب‌سایت", "support@tesmir.app", "https://tesmir.app"}) {
    EXPECT_TRUE(screen.showsText(QString::fromUtf8(text))) << text;
  }
  // Labels start on the right; the values sit at the row's far (left) end.
  EXPECT_TRUE(
      screen.readsBefore(QStringLiteral("  ایمیل پشتیبانی"), QStringLiteral("support@tesmir.app")));
}

// The contact values show whole (no ellipsis) in the usual window and in a narrow one, where the
// labels give way first.
TEST_F(AboutPageScreenTest, ContactValuesShowWholeInAWideAndANarrowWindow) {
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    ui::testing::ScreenRenderer sized(QSize(width, 720));
    ASSERT_TRUE(sized.load(QStringLiteral("pages/AboutPage.qml")));
    sized.settle();
    for (QQuickItem* item : sized.root()->findChildren<QQuickItem*>()) {
      if (item->inherits("QQuickFlickable"))
        item->setProperty("contentY", item->property("contentHeight").toReal() - item->height());
    }
    sized.settle(200);
    sized.saveScreenshot(QStringLiteral("about_page_contacts_%1").arg(width));
    for (const char* value : {"support@tesmir.app", "https://tesmir.app", "تیم تسمیر"}) {
      const QList<QQuickItem*> items = sized.itemsWithText(QString::fromUtf8(value));
      ASSERT_FALSE(items.isEmpty()) << value;
      EXPECT_FALSE(items.first()->property("truncated").toBool()) << value;
    }
  }
}

TEST_F(AboutPageScreenTest, VersionPillWaitsForTheVersion) {
  doubles.packageInfo->mode = ui::testing::FixedPackageInfo::Mode::HeldUntilReleased;
  ASSERT_TRUE(screen.load(QStringLiteral("pages/AboutPage.qml")));
  screen.settle(200);
  EXPECT_TRUE(screen.showsText(QStringLiteral("در حال دریافت نسخه...")));
  screen.saveScreenshot(QStringLiteral("about_page_waiting_for_version"));
  doubles.packageInfo->release();
  screen.settle(100);
  EXPECT_TRUE(screen.showsText(QStringLiteral("نسخه 1.1.3 ")));  // the pill ends with a space
}

TEST_F(AboutPageScreenTest, BackButtonLeavesThePage) {
  ASSERT_TRUE(screen.load(QStringLiteral("pages/AboutPage.qml")));
  screen.settle(200);
  QQuickItem* back = screen.findItem(QStringLiteral("backButton"));
  ASSERT_NE(back, nullptr);
  QTest::mouseClick(&screen.view(), Qt::LeftButton, {},
                    back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
  EXPECT_EQ(doubles.navigator->pops.size(), 1u);
}

}  // namespace
}  // namespace tesmir::app
