/*
 * Holds a host's plugins and the window-message delegates they register. It routes window messages
 * to those delegates in registration order until one returns a value. On Windows, named messages
 * and posting go to the system. Elsewhere, a process-wide name table hands out identifiers, and a
 * post becomes a UI-runner task that calls DispatchWindowMessage on this registrar.
 */
#include "channels/plugin_registrar.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <map>
#include <mutex>
#endif

namespace channels {

PluginRegistrar::PluginRegistrar(BinaryMessenger& messenger, TaskRunner& uiRunner,
                                 PluginView* view)
    : messenger_(messenger), uiRunner_(uiRunner), view_(view), alive_(std::make_shared<bool>(true)) {}

PluginRegistrar::~PluginRegistrar() {
  // Queued posts check alive_ before calling back into this registrar.
  DestroyPlugins();
  *alive_ = false;
}

void PluginRegistrar::AddPlugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
}

// Destroys plugins in reverse order of adding.
void PluginRegistrar::DestroyPlugins() {
  while (!plugins_.empty()) plugins_.pop_back();
}

int PluginRegistrar::RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate) {
  // Ids come from an increasing counter, so each registration gets a new one; unregistering an
  // unknown id does nothing.
  int id = nextDelegateId_++;
  delegates_.emplace_back(id, std::move(delegate));
  return id;
}

void PluginRegistrar::UnregisterTopLevelWindowProcDelegate(int id) {
  for (auto it = delegates_.begin(); it != delegates_.end(); ++it) {
    if (it->first == id) {
      delegates_.erase(it);
      return;
    }
  }
}

std::optional<intptr_t> PluginRegistrar::DispatchWindowMessage(NativeWindowHandle window,
                                                               unsigned message, uintptr_t wparam,
                                                               intptr_t lparam) {
  // A delegate may unregister itself (or others) while running: iterate over a copy.
  auto delegates = delegates_;
  for (auto& [id, delegate] : delegates) {
    // The first delegate that returns a value ends the dispatch; when none does, the caller gets
    // nullopt.
    if (auto result = delegate(window, message, wparam, lparam)) return result;
  }
  return std::nullopt;
}

#ifdef _WIN32

unsigned PluginRegistrar::RegisterNamedMessage(const std::string& name) {
  return RegisterWindowMessageA(name.c_str());
}

bool PluginRegistrar::PostWindowMessage(NativeWindowHandle window, unsigned message,
                                        uintptr_t wparam, intptr_t lparam) {
  return PostMessageW(static_cast<HWND>(window), message, static_cast<WPARAM>(wparam),
                      static_cast<LPARAM>(lparam)) != 0;
}

#else

namespace {
// Registered message names are process-wide, like the system's table on Windows;
// identifiers come from the same range.
std::mutex gNamesMutex;
std::map<std::string, unsigned> gMessageNames;
}  // namespace

unsigned PluginRegistrar::RegisterNamedMessage(const std::string& name) {
  if (name.empty()) return 0;
  std::lock_guard<std::mutex> lock(gNamesMutex);
  auto it = gMessageNames.find(name);
  if (it != gMessageNames.end()) return it->second;
  // The first new name gets 0xC000 and the second 0xC001. A repeated name gets its earlier id. An
  // empty name returns 0, and so does any call once the next id would pass 0xFFFF.
  unsigned id = 0xC000u + static_cast<unsigned>(gMessageNames.size());
  if (id > 0xFFFFu) return 0;
  gMessageNames.emplace(name, id);
  return id;
}

bool PluginRegistrar::PostWindowMessage(NativeWindowHandle window, unsigned message,
                                        uintptr_t wparam, intptr_t lparam) {
  // Only nonzero windows and ids from the registered range are accepted.
  if (!window || message < 0xC000u) return false;
  std::weak_ptr<bool> alive = alive_;
  uiRunner_.PostTask([this, alive, window, message, wparam, lparam] {
    auto flag = alive.lock();
    if (!flag || !*flag) return;
    DispatchWindowMessage(window, message, wparam, lparam);
  });
  return true;
}

#endif

}  // namespace channels
