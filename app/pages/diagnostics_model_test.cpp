// The diagnostics of the settings page: the protection check's lines as the view reads them,
// and the support bundle saved into the folder the user picks (or nothing when they cancel).
#include "pages/diagnostics_model.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "corvane_testing/qt_test_loop.h"
#include "corvane_testing/scripted_vless_platform.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using corvane::testing::finish;

class DiagnosticsModelTest : public ::testing::Test {
 protected:
  DiagnosticsModelTest() { corvane::testing::ensureApplication(); }

  std::unique_ptr<DiagnosticsModel> model() {
    return std::make_unique<DiagnosticsModel>(
        ui.services(), [this]() -> QCoro::Task<desktop::ProtectionFacts> { co_return facts; },
        [this]() -> QCoro::Task<desktop::SupportBundleInputs> { co_return bundle; },
        [this](const QString&) { return pickedFolder; });
  }

  ui::testing::UiDoubles ui;
  desktop::ProtectionFacts facts;
  desktop::SupportBundleInputs bundle;
  QString pickedFolder;
};

TEST_F(DiagnosticsModelTest, TheCheckShowsOneLinePerFindingWithItsVerdict) {
  std::unique_ptr<DiagnosticsModel> diagnostics = model();
  ASSERT_EQ(finish(diagnostics->_check()).errorText(), "");
  ASSERT_EQ(diagnostics->protectionLines().size(), 1);  // not connected
  const QVariantMap line = diagnostics->protectionLines()[0].toMap();
  EXPECT_EQ(line.value("verdict").toString(), QStringLiteral("failed"));
  EXPECT_EQ(
      line.value("text").toString(),
      QStringLiteral(
          "VPN وصل نیست؛ ترافیک این رایانه محافظت نمی‌شود."));
  EXPECT_FALSE(diagnostics->checking());
}

TEST_F(DiagnosticsModelTest, TheBundleGoesIntoThePickedFolderAndACancelSavesNothing) {
  QTemporaryDir folder;
  bundle.versions = {QStringLiteral("Tesmir VPN 1.1.3+5")};
  std::unique_ptr<DiagnosticsModel> diagnostics = model();

  ASSERT_EQ(finish(diagnostics->_save()).errorText(), "");  // cancelled: no folder
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
  EXPECT_TRUE(ui.snackBars->shown.empty());

  pickedFolder = folder.path();
  ASSERT_EQ(finish(diagnostics->_save()).errorText(), "");
  const QStringList saved = QDir(folder.path()).entryList({QStringLiteral("tesmir-support-*.zip")});
  ASSERT_EQ(saved.size(), 1);
  ASSERT_FALSE(ui.snackBars->shown.empty());
  EXPECT_TRUE(ui.snackBars->last().text.contains(saved[0]));
  EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::success);

  pickedFolder = folder.filePath(QStringLiteral("missing/deeper"));
  ASSERT_EQ(finish(diagnostics->_save()).errorText(), "");
  EXPECT_TRUE(ui.snackBars->last().text.startsWith(
      QStringLiteral("گزارش عیب‌یابی ذخیره نشد: ")));
  EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::error);
}

// The versions the bundle names: the program's and the core's as the plug-in reads it (a number
// while the core is stopped, its whole version line while it runs).
TEST_F(DiagnosticsModelTest, TheBundleNamesTheProgramsAndTheCoresVersions) {
  QTemporaryDir folder;
  QSettings store(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
  auto core = std::make_shared<corvane::testing::ScriptedPlatform>();
  const std::pair<std::string, QString> cases[] = {
      {"26.3.27", QStringLiteral("Xray 26.3.27")},
      {"Xray 26.3.27 (Xray, Penetrates Everything.) Custom (go1.26.8 linux/amd64)",
       QStringLiteral("Xray 26.3.27 (Xray, Penetrates Everything.) Custom (go1.26.8 linux/amd64)")},
      {"Unknown", QStringLiteral("Xray Unknown")},
  };
  for (const auto& [answer, shown] : cases) {
    core->coreVersion = answer;
    desktop::SupportBundleInputs inputs;
    auto gather = [&]() -> QCoro::Task<> {
      QCoro::Task<desktop::SupportBundleInputs> gathering =
          gatherSupportBundle(*ui.packageInfo, store, core);
      inputs = co_await std::move(gathering);
    };
    ASSERT_EQ(finish(gather()).errorText(), "");
    ASSERT_GE(inputs.versions.size(), 2);
    EXPECT_EQ(inputs.versions[0], QStringLiteral("Tesmir VPN 1.1.3+5"));
    EXPECT_EQ(inputs.versions[1], shown);
  }
}

}  // namespace
}  // namespace tesmir::pages
