// A small X desktop for the tests of the program's tray icon: a virtual X server (Xvfb), a
// window manager that minimises windows (twm) and, when asked, an XEmbed system tray (trayer).
// The windows are found and driven from outside with the X tools a user's desktop would
// answer to (xwininfo, xprop, xdotool, ImageMagick's import), as another program would.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_child.h"

namespace e2e {

class XDesktop {
 public:
  // Starts the desktop, with a system tray when `with_tray`; throws std::runtime_error when a
  // piece does not come up. `work_dir` receives the window manager's settings.
  XDesktop(const std::filesystem::path& work_dir, bool with_tray);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // The DISPLAY value, e.g. ":3".
  const std::string& display() const { return display_; }

  // Runs an X tool on this display.
  RunResult Run(const std::vector<std::string>& argv) const;

  // The icon window a program put into the tray (a window of that WM_CLASS inside the tray's
  // panel), or nothing.
  std::optional<std::string> TrayIcon(const std::string& window_class) const;
  // The program's top-level window of the normal type (its main window), or nothing.
  std::optional<std::string> MainWindow(const std::string& window_class) const;
  // The program's popup menu while one is shown, or nothing.
  std::optional<std::string> PopupMenu(const std::string& window_class) const;

  bool IsViewable(const std::string& window) const;
  // The ICCCM state the window manager and the program agree on: "Normal", "Iconic",
  // "Withdrawn", or "" when the window has none.
  std::string WmState(const std::string& window) const;

  // Saves what the window shows; false when it could not.
  bool Grab(const std::string& window, const std::filesystem::path& png) const;

 private:
  std::vector<std::string> WindowsOfClass(const std::string& window_class) const;
  std::string Property(const std::string& window, const std::string& name) const;
  bool IsOverrideRedirect(const std::string& window) const;

  std::unique_ptr<TestChild> server_;
  std::unique_ptr<TestChild> window_manager_;
  std::unique_ptr<TestChild> tray_;
  std::string display_;
};

// Polls `condition` until it holds or `timeout` passes; gives its last value.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// How many pixels of a PNG lie within `tolerance` (per channel) of the colour 0xRRGGBB.
int CountPixelsNear(const std::filesystem::path& png, unsigned rgb, int tolerance);

}  // namespace e2e
