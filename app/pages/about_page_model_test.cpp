// The About page's version label and back button, and the loading screen's version line.
#include "pages/about_page_model.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include "pages/auth_loading_model.h"
#include "ui/testing/ended_object_watch.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::app {
namespace {

using ui::testing::FixedPackageInfo;
using ui::testing::RecordingNavigator;

// Each case pairs a read mode with whether the held read is released before the checks. A held
// read leaves the label empty and the pill waiting. A released or immediate read gives the label
// with its trailing space. A failing read gives the fallback label.
TEST(AboutPageModelTest, VersionLabelForEachOutcomeOfTheRead) {
  struct Case {
    FixedPackageInfo::Mode mode;
    bool release;
    const char* label;
    const char* pill;
  };
  for (const Case& c : {
           Case{FixedPackageInfo::Mode::HeldUntilReleased, false, "", "در حال دریافت نسخه..."},
           Case{FixedPackageInfo::Mode::HeldUntilReleased, true, "نسخه 1.1.3 ", "نسخه 1.1.3 "},
           Case{FixedPackageInfo::Mode::Immediate, false, "نسخه 1.1.3 ", "نسخه 1.1.3 "},
           Case{FixedPackageInfo::Mode::Fails, false, "نسخه نامشخص", "نسخه نامشخص"},
       }) {
    auto info = std::make_shared<FixedPackageInfo>(
        ui::PackageVersion{QStringLiteral("1.1.3"), QStringLiteral("5")}, c.mode);
    AboutPageModel page(info, std::make_shared<RecordingNavigator>());
    if (c.release) info->release();
    EXPECT_EQ(page.versionLabel(), QString::fromUtf8(c.label));
    EXPECT_EQ(page.versionPillText(), QString::fromUtf8(c.pill));
    info->release();  // a read still held ends with the case
  }
}

TEST(AboutPageModelTest, VersionReadAfterThePageIsGoneIsDropped) {
  auto info = std::make_shared<FixedPackageInfo>(ui::PackageVersion{},
                                                 FixedPackageInfo::Mode::HeldUntilReleased);
  // The read is released only after end(), so its late result must find the page gone and be
  // dropped. Loads stays 1 because nothing starts a second read.
  ui::testing::EndedObjectWatch<AboutPageModel> page(info, std::make_shared<RecordingNavigator>());
  page.end();
  info->release();
  EXPECT_FALSE(page.touchedAfterEnd()) << "the late version was written into the closed page";
  EXPECT_EQ(info->loads, 1);
}

TEST(AboutPageModelTest, BackLeavesOnlyWhenThereIsAPageBelow) {
  auto navigator = std::make_shared<RecordingNavigator>();
  AboutPageModel page(std::make_shared<FixedPackageInfo>(), navigator);
  // goBack pops only while canPop answers true. The first press records nothing and the second
  // records exactly one pop.
  navigator->poppable = false;
  page.goBack();
  EXPECT_TRUE(navigator->pops.empty());
  navigator->poppable = true;
  page.goBack();
  EXPECT_EQ(navigator->pops.size(), 1u);
}

TEST(AuthLoadingModelTest, VersionLineReadsDotsUntilThePackageInformationIsKnown) {
  auto info = std::make_shared<FixedPackageInfo>(
      ui::PackageVersion{QStringLiteral("1.1.3"), QStringLiteral("5")},
      FixedPackageInfo::Mode::HeldUntilReleased);
  AuthLoadingModel loading(info);
  EXPECT_EQ(loading.versionText(), QStringLiteral("..."));
  info->release();
  // The loading screen's line joins version and build as "v" + version + " (" + build + ")". It
  // keeps the dots when the read fails.
  EXPECT_EQ(loading.versionText(), QStringLiteral("v1.1.3 (5)"));

  AuthLoadingModel failed(
      std::make_shared<FixedPackageInfo>(ui::PackageVersion{}, FixedPackageInfo::Mode::Fails));
  EXPECT_EQ(failed.versionText(), QStringLiteral("..."));
}

}  // namespace
}  // namespace tesmir::app
