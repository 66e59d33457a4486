// The tray icon on a real X desktop: the real program under Xvfb with a window manager (twm)
// and an XEmbed system tray (trayer), signed in to devserver in the namespace lab (root only).
// The icon must sit in the tray, show the connection by its colour, and its menu — opened with
// a right click and driven with the keyboard, as a user would — connects, disconnects, shows
// the window and quits. Minimising hides the window to the tray. On a desktop without a tray
// the window minimises as any other and the program works as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app_lab_test.h"
#include "x_desktop.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kClass = "tesmir_vpn";
// The dot in the icon's corner while connected (the home screen's green).
constexpr unsigned kConnectedGreen = 0x3DDB8B;

// The tray menu's entries, in order (the separator takes no key press).
enum class TrayEntry { toggleConnection = 1, showWindow = 2, quit = 6 };

class TrayE2eTest : public AppLabTest {
 protected:
  TrayE2eTest() : AppLabTest("tray-e2e") {}

  void TearDown() override {
    app_.reset();
    lab_.reset();
    desktop_.reset();
    AppLabTest::TearDown();
  }

  // The program on an X desktop, with or without a system tray. No session bus: Qt then uses
  // the XEmbed tray, not a StatusNotifier host.
  bool StartOnDesktop(bool with_tray) {
    try {
      desktop_ = std::make_unique<XDesktop>(work_, with_tray);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return false;
    }
    fs::create_directories(work_ / "data");
    return app_->StartProgram(
        {{"QT_QPA_PLATFORM", "xcb"},
         {"DISPLAY", desktop_->display()},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (work_ / "no-bus").string()},
         {"XDG_DATA_HOME", (work_ / "data").string()}});
  }

  // Right-clicks the tray icon, waits for its menu and picks the entry with the keyboard.
  void Choose(TrayEntry entry) {
    ASSERT_TRUE(icon_);
    // A click that comes within moments of the window being shown again can go unanswered;
    // a person clicks again, and so does the test (a few times at most).
    std::optional<std::string> menu;
    for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
      if (attempt > 0) std::fprintf(stderr, "[tray test] no menu yet: clicking the icon again\n");
      std::this_thread::sleep_for(300ms);
      desktop_->Run({"xdotool", "mousemove", "--window", *icon_, "10", "10", "click", "3"});
      WaitUntil([&] { return (menu = desktop_->PopupMenu(kClass)).has_value(); }, 3s);
    }
    ASSERT_TRUE(menu) << "the tray menu did not open";
    std::vector<std::string> keys{"xdotool", "key", "--window", *menu};
    for (int i = 0; i < static_cast<int>(entry); ++i) keys.push_back("Down");
    keys.push_back("Return");
    // xdotool may fail on the key release after Return closed the menu: the menu's closing
    // is what tells the keys arrived.
    desktop_->Run(keys);
    ASSERT_TRUE(WaitUntil([&] { return !desktop_->PopupMenu(kClass); })) << "the menu stayed";
    // The pointer leaves the icon, or the icon's tooltip (at the screen's edge) may come up
    // over it and take the next click.
    desktop_->Run({"xdotool", "mousemove", "1500", "900"});
  }

  // How much of the connected green the tray icon shows now.
  int GreenInIcon(const std::string& name) {
    const fs::path png = work_ / (name + ".png");
    if (!desktop_->Grab(*icon_, png)) return -1;
    // Kept for a person to look at, beside the other screenshots of the build.
    if (const char* build = std::getenv("TESMIR_BINARY_DIR")) {
      std::error_code ignored;
      fs::create_directories(fs::path(build) / "screenshots", ignored);
      fs::copy_file(png, fs::path(build) / "screenshots" / ("tray_icon_" + name + ".png"),
                    fs::copy_options::overwrite_existing, ignored);
    }
    return CountPixelsNear(png, kConnectedGreen, 40);
  }

  std::unique_ptr<XDesktop> desktop_;
  std::optional<std::string> icon_;
};

TEST_F(TrayE2eTest, TheTrayMenuConnectsShowsTheWindowAndQuitsAndMinimisingHidesToTheTray) {
  ASSERT_TRUE(StartOnDesktop(/*with_tray=*/true)) << "the program did not come up";
  // The program found the tray and its icon went into the tray's panel.
  ASSERT_TRUE(WaitUntil([&] { return (icon_ = desktop_->TrayIcon(kClass)).has_value(); }))
      << desktop_->Run({"xwininfo", "-root", "-tree"}).output;
  EXPECT_TRUE(desktop_->IsViewable(*icon_));
  std::optional<std::string> window;
  ASSERT_TRUE(WaitUntil([&] { return (window = desktop_->MainWindow(kClass)).has_value(); }));

  ASSERT_TRUE(app_->SignIn("demo@tesmir.test", "demo-password"));
  // The page transition to the home screen ends before the screen takes clicks.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(app_->ImportLink(AppSession::LabLink()));
  EXPECT_EQ(GreenInIcon("disconnected"), 0);

  // Connect from the tray: the home screen's own action, so the screen follows.
  Choose(TrayEntry::toggleConnection);
  ASSERT_EQ(app_->WaitFor("statusLine", "text", kConnected, 40s), kConnected);
  EXPECT_TRUE(FetchSite()) << "the site was not reached through the tunnel";
  EXPECT_TRUE(WaitUntil([&] { return GreenInIcon("connected") > 10; }, 5s))
      << "the icon does not show the connection";

  // Minimising hides the window (withdrawn, not an icon of the window manager); the
  // connection goes on.
  ASSERT_EQ(desktop_->Run({"xdotool", "windowminimize", *window}).exit_code, 0);
  EXPECT_TRUE(WaitUntil([&] { return desktop_->WmState(*window) == "Withdrawn"; }))
      << desktop_->WmState(*window);
  EXPECT_FALSE(desktop_->IsViewable(*window));
  EXPECT_EQ(app_->Get("statusLine", "text"), kConnected);

  Choose(TrayEntry::showWindow);
  EXPECT_TRUE(WaitUntil([&] { return desktop_->IsViewable(*window); }));
  EXPECT_EQ(desktop_->WmState(*window), "Normal");

  Choose(TrayEntry::toggleConnection);
  ASSERT_EQ(app_->WaitFor("statusLine", "text", kDisconnected, 40s), kDisconnected);
  EXPECT_EQ(lab_->Routes(lab_->client()), routes_before_);
  EXPECT_TRUE(WaitUntil([&] { return GreenInIcon("disconnected_again") == 0; }, 5s));

  Choose(TrayEntry::quit);
  EXPECT_EQ(app_->FinishProgram(30s), std::optional<int>(0));
}

TEST_F(TrayE2eTest, WithoutATrayTheWindowMinimisesAsAnyOtherAndClosingQuits) {
  ASSERT_TRUE(StartOnDesktop(/*with_tray=*/false)) << "the program did not come up";
  std::optional<std::string> window;
  ASSERT_TRUE(WaitUntil([&] {
    return (window = desktop_->MainWindow(kClass)).has_value() && desktop_->IsViewable(*window);
  }));
  EXPECT_FALSE(desktop_->TrayIcon(kClass));
  ASSERT_TRUE(app_->SignIn("demo@tesmir.test", "demo-password"));

  // The window manager keeps it as an icon: nothing hides it where no tray would bring it back.
  ASSERT_EQ(desktop_->Run({"xdotool", "windowminimize", *window}).exit_code, 0);
  EXPECT_TRUE(WaitUntil([&] { return desktop_->WmState(*window) == "Iconic"; }))
      << desktop_->WmState(*window);
  ASSERT_EQ(desktop_->Run({"xdotool", "windowmap", *window}).exit_code, 0);
  EXPECT_TRUE(WaitUntil([&] { return desktop_->IsViewable(*window); }));

  ASSERT_EQ(app_->Command("close"), "ok");
  EXPECT_EQ(app_->FinishProgram(15s), std::optional<int>(0));
}

}  // namespace
}  // namespace e2e
