// The plug-ins' view: the host window's native handle.
#pragma once

#include <QQuickView>

#include "channels/plugin_registrar.h"

namespace tesmir::runner {

class HostView : public channels::PluginView {
 public:
  explicit HostView(QQuickView& view) : view_(view) {}
  channels::NativeWindowHandle GetNativeWindow() const override {
    // The window id is only a token off Windows; the registrar needs it to be non-null.
    return reinterpret_cast<channels::NativeWindowHandle>(view_.winId());
  }

 private:
  QQuickView& view_;
};

}  // namespace tesmir::runner
