// A Windows host for corvane_plugin.dll in the Wine tests, as the program hosts it: a
// message-only window stands in for the engine's view and hands its messages to the
// registrar, the plug-in comes from its DLL through its C entry point, and calls go over the
// "corvane" channel.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/binary_messenger.h"
#include "channels/event_loop.h"
#include "channels/method_channel.h"
#include "channels/plugin_registrar.h"
#include "corvane_plugin/corvane_plugin_c_api.h"

namespace corvane::testing {

// One call's answer.
struct PluginReply {
  bool done = false;
  bool ok = false;
  std::string code;
  std::string message;
  std::chrono::steady_clock::time_point at;
};

class PluginDllHost {
 public:
  PluginDllHost() { Current() = this; }
  ~PluginDllHost() {
    Unload();
    Current() = nullptr;
  }
  PluginDllHost(const PluginDllHost&) = delete;
  PluginDllHost& operator=(const PluginDllHost&) = delete;

  // Loads the DLL and registers its plug-in; false when the DLL or its entry is missing.
  bool Load(const std::filesystem::path& dll) {
    library_ = LoadLibraryW(dll.c_str());
    if (!library_) return false;
    // Through void (*)(), the generic function pointer, as GetProcAddress results are cast.
    auto entry = reinterpret_cast<decltype(&CorvanePluginRegisterWithRegistrar)>(
        reinterpret_cast<void (*)()>(
            GetProcAddress(library_, "CorvanePluginRegisterWithRegistrar")));
    if (!entry) return false;
    entry(registrar_.handle());
    return true;
  }

  // Destroys the plug-in, as the program does at its end (a second time does nothing).
  void Unload() { registrar_.DestroyPlugins(); }

  // Calls `method` and runs the loop until it is answered or `limit` has passed.
  std::shared_ptr<PluginReply> Call(const std::string& method,
                                    const channels::EncodableValue& arguments,
                                    std::chrono::milliseconds limit) {
    auto reply = std::make_shared<PluginReply>();
    channels::MethodResponse response;
    response.onSuccess = [reply](const channels::EncodableValue&) {
      reply->done = reply->ok = true;
      reply->at = std::chrono::steady_clock::now();
    };
    response.onError = [reply](const std::string& code, const std::optional<std::string>& message,
                               const channels::EncodableValue&) {
      reply->done = true;
      reply->code = code;
      reply->message = message.value_or("");
      reply->at = std::chrono::steady_clock::now();
    };
    response.onNotImplemented = [reply] { reply->done = true; };
    channel_.InvokeMethod(method, arguments, response);
    loop_.RunUntil([&] { return reply->done; }, limit);
    return reply;
  }

  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return loop_.RunUntil(done, limit);
  }

  // The host's side of the messengers, for further channels (the status events).
  channels::BinaryMessenger& hostSide() { return hub_.hostSide(); }

 private:
  static PluginDllHost*& Current() {
    static PluginDllHost* current = nullptr;
    return current;
  }
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (PluginDllHost* host = Current()) {
      if (auto result = host->registrar_.DispatchWindowMessage(window, message, wparam, lparam)) {
        return *result;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  struct WindowView : channels::PluginView {
    WindowView() {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = WindowProc;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"CorvaneWineTestHost";
      RegisterClassW(&window_class);
      window = CreateWindowExW(0, L"CorvaneWineTestHost", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    }
    ~WindowView() override { DestroyWindow(window); }
    channels::NativeWindowHandle GetNativeWindow() const override { return window; }
    HWND window;
  };

  channels::EventLoop loop_;
  channels::MessengerHub hub_{loop_};
  WindowView view_;
  channels::PluginRegistrar registrar_{hub_.pluginSide(), loop_, &view_};
  channels::MethodChannel channel_{hub_.hostSide(), "corvane"};
  HMODULE library_ = nullptr;
};

}  // namespace corvane::testing
