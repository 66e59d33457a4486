#include "plugin_registration.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWindow>

#include "corvane_plugin/corvane_plugin_c_api.h"
#include "host_window.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tesmir::runner {

void RegisterPlugins(channels::PluginRegistrar& registrar) {
  // The order of start-up: web-view window, core, URL launcher, window-to-front. Qt
  // provides the other three itself (QDesktopServices, QWindow), so only the core
  // plug-in has a C entry point.
  CorvanePluginRegisterWithRegistrar(registrar.handle());
}

#ifdef Q_OS_WIN
namespace {
class WindowMessageFilter : public QAbstractNativeEventFilter {
 public:
  WindowMessageFilter(channels::PluginRegistrar& registrar, QWindow& window)
      : registrar_(registrar), window_(window) {}
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override {
    if (eventType != "windows_generic_MSG") return false;
    auto* msg = static_cast<MSG*>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED &&
        msg->hwnd == reinterpret_cast<HWND>(window_.winId())) {
      ApplyTitleBarTheme(window_);
    }
    auto handled =
        registrar_.DispatchWindowMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    if (handled && result) *result = *handled;
    return handled.has_value();
  }

 private:
  channels::PluginRegistrar& registrar_;
  QWindow& window_;
};
}  // namespace

void InstallWindowMessageFilter(QGuiApplication& application, channels::PluginRegistrar& registrar,
                                QWindow& window) {
  static WindowMessageFilter filter(registrar, window);
  application.installNativeEventFilter(&filter);
}
#else
void InstallWindowMessageFilter(QGuiApplication&, channels::PluginRegistrar&, QWindow&) {}
#endif

}  // namespace tesmir::runner
