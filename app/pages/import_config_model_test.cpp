// The import page's model against a controller over the scripted core platform and the UI
// doubles.
#include "pages/import_config_model.h"

#include <gtest/gtest.h>

#include "pages/home_status.h"
#include "pages/testing/connection_doubles.h"
#include "ui/palette.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using corvane::testing::finish;
using corvane::testing::runUntil;
using State = VpnConnectionState;

const QString kLink = QStringLiteral(
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@198.51.100.4:8443?encryption=none&type=tcp"
    "#Frankfurt");

class ImportConfigModelTest : public ::testing::Test {
 protected:
  QString lastMessage() const {
    return ui.snackBars->shown.empty() ? QStringLiteral("<none>") : ui.snackBars->last().text;
  }
  // Waits until the page has closed itself.
  bool closed() {
    return runUntil([&] { return !ui.navigator->pops.empty(); }, std::chrono::seconds(3));
  }

  testing::ConnectionDoubles d;
  ui::testing::UiDoubles ui;
  ImportConfigModel page{ui.services(), &d.controller};
};

TEST_F(ImportConfigModelTest, TheFieldIsCheckedBeforeTheControllerSeesIt) {
  struct Case {
    QString text;
    QString message;
  };
  const Case cases[] = {
      {QStringLiteral("  \n "), QStringLiteral("لینک کانفیگ را وارد یا Paste کن.")},
      {QStringLiteral("vmess://eyJhZGQiOiIxLjIuMy40In0="),
       QStringLiteral("فعلاً فقط لینک VLESS پشتیبانی می‌شود.")},
      {QStringLiteral("trojan://secret@198.51.100.4:443"),
       QStringLiteral("فعلاً فقط لینک VLESS پشتیبانی می‌شود.")},
  };
  for (const Case& c : cases) {
    page.setLinkText(c.text);
    ASSERT_EQ(finish(page._import()).errorText(), "");
    EXPECT_EQ(lastMessage(), c.message);
    EXPECT_EQ(ui.snackBars->last().background, QColor::fromRgba(ui::palette::kErrorBackground));
  }
  EXPECT_FALSE(d.controller.hasConfig());
  EXPECT_FALSE(page.importing());
  EXPECT_TRUE(ui.navigator->pops.empty());
}

TEST_F(ImportConfigModelTest, ALinkWithBlanksIsTrimmedImportedAndThePageCloses) {
  page.setLinkText(QStringLiteral("\n  ") + kLink + QStringLiteral("  \n"));
  auto importing = corvane::testing::start(page._import());
  ASSERT_TRUE(runUntil([&] { return !ui.snackBars->shown.empty(); }));
  EXPECT_TRUE(page.importing());
  EXPECT_TRUE(page.busy());
  EXPECT_FALSE(page.canGoBack());
  EXPECT_EQ(page.importLabel(), QStringLiteral("در حال Import..."));
  EXPECT_EQ(lastMessage(), QStringLiteral("کانفیگ «Frankfurt» با موفقیت فعال شد."));
  EXPECT_EQ(ui.snackBars->last().background, QColor::fromRgba(ui::palette::kSuccessBackground));
  EXPECT_EQ(d.controller.currentLink(), kLink);
  EXPECT_EQ(d.controller.connectionState(), State::disconnected);  // never connects by itself
  page.goBack();                                                   // refused while importing
  EXPECT_TRUE(ui.navigator->pops.empty());

  ASSERT_TRUE(closed());
  EXPECT_EQ(ui.navigator->pops, std::vector<QVariant>{QVariant(true)});
  EXPECT_TRUE(importing->finished);
  EXPECT_FALSE(page.importing());
  EXPECT_EQ(page.heroTitle(), QStringLiteral("مدیریت کانفیگ فعلی"));
  EXPECT_EQ(page.importLabel(), QStringLiteral("فعال‌سازی کانفیگ جدید"));
}

TEST_F(ImportConfigModelTest, ASchemeInCapitalsPassesThePagesTestAndReachesTheController) {
  page.setLinkText(QString(kLink).replace(0, 8, QStringLiteral("VLESS://")));
  ASSERT_EQ(finish(page._import()).errorText(), "");
  // The controller's parser decides; its refusal is not one of the page's own messages.
  EXPECT_TRUE(d.controller.errorMessage().value_or("").startsWith(
      QStringLiteral("کانفیگ VLESS نامعتبر است: ")));
  EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("خطا در Import کانفیگ: ")));
  EXPECT_FALSE(page.importing());
}

TEST_F(ImportConfigModelTest, ARefusedLinkShowsTheControllersMessageAlone) {
  page.setLinkText(QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@:0#x"));
  ASSERT_EQ(finish(page._import()).errorText(), "");
  EXPECT_FALSE(lastMessage().startsWith(QStringLiteral("FormatException")));
  EXPECT_FALSE(lastMessage().startsWith(QStringLiteral("خطا در Import کانفیگ: ")));
  EXPECT_FALSE(lastMessage().isEmpty());
  EXPECT_EQ(ui.snackBars->last().background, QColor::fromRgba(ui::palette::kErrorBackground));
  EXPECT_FALSE(page.importing());
  EXPECT_TRUE(ui.navigator->pops.empty());
  EXPECT_FALSE(d.controller.hasConfig());
}

TEST_F(ImportConfigModelTest, PasteTakesTheTrimmedClipboardOrSaysItIsEmpty) {
  int focusRequests = 0;
  QObject::connect(&page, &ImportConfigModel::linkFieldFocusRequested, [&] { ++focusRequests; });
  ui.clipboard->content = QStringLiteral("   ");
  page.paste();
  EXPECT_EQ(lastMessage(), QStringLiteral("چیزی در کلیپ‌بورد پیدا نشد."));
  EXPECT_EQ(focusRequests, 0);

  ui.clipboard->content = QStringLiteral("  ") + kLink + QStringLiteral("\n");
  page.paste();
  EXPECT_EQ(page.linkText(), kLink);
  EXPECT_EQ(focusRequests, 1);
}

TEST_F(ImportConfigModelTest, RemovingAsksWithTheRightWarningAndClosesThePage) {
  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  ASSERT_EQ(finish(d.controller.connect()).errorText(), "");
  EXPECT_EQ(page.configStatus(), QStringLiteral("VPN متصل است"));
  EXPECT_EQ(page.heroIcon(), QStringLiteral("shield"));

  // Declined: nothing happens.
  ui.dialogs->queueAnswer(false);
  ASSERT_EQ(finish(page._remove()).errorText(), "");
  ASSERT_EQ(ui.dialogs->asked.size(), 1u);
  EXPECT_EQ(ui.dialogs->asked[0].title, QStringLiteral("حذف کانفیگ فعال"));
  EXPECT_EQ(
      ui.dialogs->asked[0].message,
      QStringLiteral("VPN در حال حاضر متصل است. با حذف کانفیگ، اتصال نیز قطع می‌شود. ادامه می‌دهی؟"));
  EXPECT_EQ(ui.dialogs->asked[0].confirmText, QStringLiteral("حذف کانفیگ"));
  EXPECT_TRUE(d.controller.isConnected());

  // Confirmed while connected: the tunnel stops and the configuration goes.
  page.setLinkText(QStringLiteral("vless://half-typed"));
  ui.dialogs->queueAnswer(true);
  auto removing = corvane::testing::start(page._remove());
  ASSERT_TRUE(closed());
  EXPECT_TRUE(removing->finished);
  EXPECT_EQ(d.platform->count("stopVless"), 1u);
  EXPECT_FALSE(d.controller.hasConfig());
  EXPECT_EQ(page.linkText(), QString());
  EXPECT_EQ(lastMessage(), QStringLiteral("کانفیگ فعال با موفقیت از حافظه‌ی برنامه حذف شد."));
  EXPECT_EQ(ui.navigator->pops, std::vector<QVariant>{QVariant(true)});

  // While disconnected the question says the server is not touched.
  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  ui.dialogs->queueAnswer(false);
  ASSERT_EQ(finish(page._remove()).errorText(), "");
  EXPECT_TRUE(ui.dialogs->asked.back().message.startsWith(
      QStringLiteral("کانفیگ فعلی فقط از حافظه‌ی موقت برنامه حذف می‌شود.")));
}

TEST_F(ImportConfigModelTest, AFailedRemovalIsReportedAndThePageStays) {
  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  ASSERT_EQ(finish(d.controller.connect()).errorText(), "");
  d.platform->script["stopVless"].push_back(
      {.hold = false, .error = std::make_exception_ptr(std::runtime_error("route busy"))});
  ui.dialogs->queueAnswer(true);
  ASSERT_EQ(finish(page._remove()).errorText(), "");
  EXPECT_EQ(lastMessage(), QStringLiteral("خطا در حذف کانفیگ: route busy"));
  EXPECT_FALSE(page.removing());
  EXPECT_TRUE(ui.navigator->pops.empty());
}

TEST_F(ImportConfigModelTest, WhileTheControllerConnectsNothingCanChange) {
  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  d.platform->script["startVless"].push_back({.hold = true, .error = nullptr});
  auto connecting = corvane::testing::start(d.controller.connect());
  EXPECT_TRUE(page.transitional());
  EXPECT_TRUE(page.busy());
  EXPECT_FALSE(page.canRemove());
  EXPECT_TRUE(page.canGoBack());
  d.platform->answerHeld();
  ASSERT_TRUE(runUntil([&] { return connecting->finished; }));
  EXPECT_FALSE(page.busy());
  EXPECT_TRUE(page.canRemove());
}

TEST_F(ImportConfigModelTest, APageClosedDuringTheImportIsLeftAlone) {
  auto closing = std::make_unique<ImportConfigModel>(ui.services(), &d.controller);
  closing->setLinkText(kLink);
  auto importing = corvane::testing::start(closing->_import());
  closing.reset();
  ASSERT_TRUE(runUntil([&] { return importing->finished; }, std::chrono::seconds(2)));
  EXPECT_TRUE(ui.navigator->pops.empty());
  EXPECT_TRUE(d.controller.hasConfig());
}

}  // namespace
}  // namespace tesmir::pages
