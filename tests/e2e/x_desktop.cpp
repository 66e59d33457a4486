#include "x_desktop.h"

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// twm places new windows itself (it would otherwise wait for a click) and, asked to minimise a
// window, unmaps it and marks it iconic, as ICCCM says.
constexpr const char* kTwmSettings =
    "RandomPlacement\n"
    "UsePPosition \"on\"\n"
    "NoTitle\n"
    "IconifyByUnmapping\n"
    "TitleFont \"fixed\"\nResizeFont \"fixed\"\nMenuFont \"fixed\"\n"
    "IconFont \"fixed\"\nIconManagerFont \"fixed\"\n";

constexpr const char* kNormalType = "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

std::size_t Indentation(const std::string& line) { return line.find_first_not_of(' '); }

// Ends an X program the way it expects (so Xvfb removes its lock file), then waits for it.
void Terminate(std::unique_ptr<TestChild>& child) {
  if (!child) return;
  if (child->started()) ::kill(child->pid(), SIGTERM);
  child->Finish(5s);
  child.reset();
}

}  // namespace

XDesktop::XDesktop(const fs::path& work_dir, bool with_tray) {
  // -displayfd: the server picks a free display and writes its number on standard output.
  server_ = std::make_unique<TestChild>(
      // Wide enough that no window the manager places can cover the tray's top right corner.
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "3200x1000x24",
                               "-nolisten", "tcp"},
      std::map<std::string, std::string>{}, /*quiet=*/true);
  std::size_t from = 0;
  const auto number = server_->WaitForLine(
      [](const std::string& line) {
        return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
      },
      20s, from);
  if (!number) throw std::runtime_error("Xvfb did not start (is it installed? run scripts/setup)");
  display_ = ":" + *number;

  const fs::path settings = work_dir / "twmrc";
  std::ofstream(settings) << kTwmSettings;
  window_manager_ = std::make_unique<TestChild>(
      std::vector<std::string>{"twm", "-display", display_, "-f", settings.string()},
      std::map<std::string, std::string>{}, /*quiet=*/true);
  if (!window_manager_->started()) throw std::runtime_error("twm did not start");

  if (with_tray) {
    tray_ = std::make_unique<TestChild>(
        std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "request", "--height", "32", "--transparent", "false"},
        std::map<std::string, std::string>{{"DISPLAY", display_}}, /*quiet=*/true);
    // The panel shows once the tray owns the system tray selection.
    const bool shown = WaitUntil(
        [this] {
          return !Run({"xdotool", "search", "--onlyvisible", "--classname", "^panel$"})
                      .output.empty();
        },
        20s);
    if (!shown) throw std::runtime_error("trayer's panel did not show");
  }
}

XDesktop::~XDesktop() {
  Terminate(tray_);
  Terminate(window_manager_);
  Terminate(server_);
}

RunResult XDesktop::Run(const std::vector<std::string>& argv) const {
  std::vector<std::string> command{"env", "DISPLAY=" + display_};
  command.insert(command.end(), argv.begin(), argv.end());
  return e2e::Run(command, 20s);
}

std::vector<std::string> XDesktop::WindowsOfClass(const std::string& window_class) const {
  const RunResult found = Run({"xdotool", "search", "--classname", "^" + window_class + "$"});
  return found.exit_code == 0 ? Lines(found.output) : std::vector<std::string>{};
}

std::string XDesktop::Property(const std::string& window, const std::string& name) const {
  return Run({"xprop", "-id", window, name}).output;
}

std::optional<std::string> XDesktop::TrayIcon(const std::string& window_class) const {
  const std::vector<std::string> tree = Lines(Run({"xwininfo", "-root", "-tree"}).output);
  const std::string panel = "(\"panel\" \"trayer\")";
  const std::string icon = "(\"" + window_class + "\" ";
  for (std::size_t i = 0; i < tree.size(); ++i) {
    if (tree[i].find(panel) == std::string::npos) continue;
    // The windows below the panel's line that are indented deeper are inside it.
    const std::size_t depth = Indentation(tree[i]);
    for (std::size_t j = i + 1; j < tree.size() && Indentation(tree[j]) > depth; ++j) {
      if (tree[j].find(icon) != std::string::npos) {
        return tree[j].substr(Indentation(tree[j]),
                              tree[j].find(' ', Indentation(tree[j])) - Indentation(tree[j]));
      }
    }
  }
  return std::nullopt;
}

// Qt marks its main window and its popup menus as normal windows; the menus (like the tray
// icon, which is also marked as an override) bypass the window manager.
std::optional<std::string> XDesktop::MainWindow(const std::string& window_class) const {
  for (const std::string& window : WindowsOfClass(window_class)) {
    if (Property(window, "_NET_WM_WINDOW_TYPE") == kNormalType && !IsOverrideRedirect(window)) {
      return window;
    }
  }
  return std::nullopt;
}

std::optional<std::string> XDesktop::PopupMenu(const std::string& window_class) const {
  for (const std::string& window : WindowsOfClass(window_class)) {
    if (Property(window, "_NET_WM_WINDOW_TYPE") == kNormalType && IsOverrideRedirect(window) &&
        IsViewable(window)) {
      return window;
    }
  }
  return std::nullopt;
}

bool XDesktop::IsOverrideRedirect(const std::string& window) const {
  return Run({"xwininfo", "-id", window}).output.find("Override Redirect State: yes") !=
         std::string::npos;
}

bool XDesktop::IsViewable(const std::string& window) const {
  return Run({"xwininfo", "-id", window}).output.find("Map State: IsViewable") != std::string::npos;
}

std::string XDesktop::WmState(const std::string& window) const {
  const std::string text = Property(window, "WM_STATE");
  const std::string key = "window state: ";
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  return text.substr(start, text.find('\n', start) - start);
}

bool XDesktop::Grab(const std::string& window, const fs::path& png) const {
  return Run({"import", "-window", window, png.string()}).exit_code == 0 && fs::exists(png);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

int CountPixelsNear(const fs::path& png, unsigned rgb, int tolerance) {
  // ImageMagick's text form: one pixel a line, "x,y: (…)  #RRGGBB  …".
  const RunResult pixels = Run({"convert", png.string(), "-depth", "8", "txt:-"}, 20s);
  int count = 0;
  for (const std::string& line : Lines(pixels.output)) {
    const std::size_t hash = line.find(" #");
    if (hash == std::string::npos || line.size() < hash + 8) continue;
    const unsigned value = static_cast<unsigned>(std::stoul(line.substr(hash + 2, 6), nullptr, 16));
    bool near = true;
    for (int shift : {16, 8, 0}) {
      const int a = static_cast<int>((value >> shift) & 0xFF);
      const int b = static_cast<int>((rgb >> shift) & 0xFF);
      near = near && std::abs(a - b) <= tolerance;
    }
    if (near) ++count;
  }
  return count;
}

}  // namespace e2e
