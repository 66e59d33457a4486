// What a native plug-in gets from its host: the messenger, the view's native window,
// top-level window-message delegates and the hand-over of work to the UI thread.
//
// The hand-over is the Windows contract everywhere: a plug-in registers a named window
// message, posts it to the view's window from any thread, and its delegate sees it on
// the UI thread. On Windows these are RegisterWindowMessageA and PostMessageW, and the
// host passes its top-level window messages to DispatchWindowMessage. Elsewhere the
// registrar keeps the names itself and delivers posted messages through the UI task runner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/binary_messenger.h"
#include "channels/task_runner.h"

extern "C" {
// The C handle a plug-in's exported registration function receives.
typedef struct ChannelsPluginRegistrar_* ChannelsPluginRegistrarRef;
}

namespace channels {

using NativeWindowHandle = void*;

// Returns the message's result when the delegate handled it, nothing to pass it on.
using WindowProcDelegate = std::function<std::optional<intptr_t>(
    NativeWindowHandle window, unsigned message, uintptr_t wparam, intptr_t lparam)>;

// A native plug-in; the registrar owns it and destroys it before the messenger goes away.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

// The view the plug-ins are attached to.
class PluginView {
 public:
  virtual ~PluginView() = default;
  // May be null (no native window, e.g. an off-screen host).
  virtual NativeWindowHandle GetNativeWindow() const = 0;
};

class PluginRegistrar {
 public:
  // `view` may be null: some hosts have none. Nothing is owned.
  PluginRegistrar(BinaryMessenger& messenger, TaskRunner& uiRunner, PluginView* view);
  ~PluginRegistrar();
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  BinaryMessenger* messenger() { return &messenger_; }
  PluginView* GetView() { return view_; }

  void AddPlugin(std::unique_ptr<Plugin> plugin);
  // Destroys the plug-ins, newest first. Runs in the destructor too.
  void DestroyPlugins();

  // Returns a non-zero identifier. Delegates run on the UI thread, oldest first,
  // until one handles the message.
  int RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate);
  void UnregisterTopLevelWindowProcDelegate(int id);

  // System-wide message identifier for `name` (0xC000..0xFFFF); 0 on failure.
  unsigned RegisterNamedMessage(const std::string& name);
  // Thread-safe. Queues the message for `window`'s delegates on the UI thread.
  // False when it cannot be posted (no window, unknown message).
  bool PostWindowMessage(NativeWindowHandle window, unsigned message, uintptr_t wparam,
                         intptr_t lparam);
  // The host's window procedure calls this with every top-level message (Windows), and
  // the registrar's own hand-over calls it elsewhere. UI thread only.
  std::optional<intptr_t> DispatchWindowMessage(NativeWindowHandle window, unsigned message,
                                                uintptr_t wparam, intptr_t lparam);

  // The handle given to a plug-in's C entry point, and back.
  ChannelsPluginRegistrarRef handle() { return reinterpret_cast<ChannelsPluginRegistrarRef>(this); }
  static PluginRegistrar* FromHandle(ChannelsPluginRegistrarRef handle) {
    return reinterpret_cast<PluginRegistrar*>(handle);
  }

 private:
  BinaryMessenger& messenger_;
  TaskRunner& uiRunner_;
  PluginView* view_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::pair<int, WindowProcDelegate>> delegates_;
  int nextDelegateId_ = 1;
  // Liveness flag shared with posted messages, so a message posted just before the
  // registrar goes away is dropped instead of touching freed memory.
  std::shared_ptr<bool> alive_;
};

}  // namespace channels
