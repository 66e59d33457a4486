// The settings page's model: the connection mode is kept in the settings store (a restarted
// program reads it back) and reaches the controller's next start; start with the system follows
// what the system really has.
#include "pages/settings_model.h"

#include <gtest/gtest.h>

#include "pages/testing/connection_doubles.h"
#include "services/connect_at_start.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using corvane::testing::finish;

// The system's autostart entry as a flag; `refuse` makes every change fail, as a read-only
// autostart folder would.
class FlagAutostart : public desktop::Autostart {
 public:
  bool isEnabled() const override { return enabled; }
  bool setEnabled(bool on) override {
    if (refuse) return false;
    enabled = on;
    return true;
  }
  bool enabled = false;
  bool refuse = false;
};

const QString kLink =
    QStringLiteral("trojan://pw@198.51.100.4:443?security=tls&sni=t.example#Trojan");

class SettingsModelTest : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsModel> open() {
    return std::make_unique<SettingsModel>(ui.services(), &d.controller, &d.preferences, autostart);
  }

  testing::ConnectionDoubles d;
  ui::testing::UiDoubles ui;
  std::shared_ptr<FlagAutostart> autostart = std::make_shared<FlagAutostart>();
};

TEST_F(SettingsModelTest, TheModeSurvivesARestartAndReachesTheNextStart) {
  auto page = open();
  EXPECT_FALSE(page->proxyMode());  // the tunnel by default
  page->setProxyMode(true);
  page.reset();

  // A restarted program: a new controller starts in the stored mode.
  testing::TestController restarted;
  applyStoredConnectionSettings(restarted, d.preferences);
  EXPECT_EQ(restarted.connectionMode(), ConnectionMode::systemProxy);
  EXPECT_TRUE(open()->proxyMode());

  ASSERT_EQ(finish(d.controller.importConfig(kLink)).errorText(), "");
  ASSERT_EQ(finish(d.controller.connect()).errorText(), "");
  ASSERT_EQ(d.platform->started.size(), 1u);
  EXPECT_TRUE(d.platform->started[0].proxyOnly);

  // Changed while connected: the running connection keeps its mode, and the page says so.
  page = open();
  EXPECT_FALSE(page->modeChangeWaits());
  page->setProxyMode(false);
  EXPECT_TRUE(page->modeChangeWaits());
  ASSERT_EQ(finish(d.controller.disconnect()).errorText(), "");
  EXPECT_FALSE(page->modeChangeWaits());
  ASSERT_EQ(finish(d.controller.connect()).errorText(), "");
  EXPECT_FALSE(d.platform->started.back().proxyOnly);
}

TEST_F(SettingsModelTest, ADamagedStoredModeIsTheTunnel) {
  d.preferences.setValue(QStringLiteral("connection/mode"), QStringLiteral("warp-drive"));
  EXPECT_FALSE(open()->proxyMode());
}

TEST_F(SettingsModelTest, ConnectAtStartIsKeptForTheNextRun) {
  auto page = open();
  EXPECT_FALSE(page->connectAtStart());  // off until the user turns it on
  int changes = 0;
  QObject::connect(page.get(), &SettingsModel::connectAtStartChanged, [&] { ++changes; });
  page->setConnectAtStart(true);
  page->setConnectAtStart(true);
  EXPECT_EQ(changes, 1);
  page.reset();
  // What the home screen's start reads, and a reopened page shows.
  EXPECT_TRUE(connectAtStart(d.preferences));
  EXPECT_TRUE(open()->connectAtStart());
}

TEST_F(SettingsModelTest, StartWithTheSystemShowsWhatTheSystemHas) {
  autostart->enabled = true;
  auto page = open();
  EXPECT_TRUE(page->startWithSystem());
  page->setStartWithSystem(false);
  EXPECT_FALSE(autostart->enabled);
  EXPECT_TRUE(ui.snackBars->shown.empty());

  autostart->refuse = true;
  int changes = 0;
  QObject::connect(page.get(), &SettingsModel::startWithSystemChanged, [&] { ++changes; });
  page->setStartWithSystem(true);
  EXPECT_FALSE(page->startWithSystem());  // the switch goes back
  EXPECT_EQ(changes, 1);
  ASSERT_FALSE(ui.snackBars->shown.empty());
  EXPECT_EQ(ui.snackBars->last().text, QStringLiteral("اجرا با روشن شدن سیستم فعال نشد."));
  EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::error);
}

}  // namespace
}  // namespace tesmir::pages
