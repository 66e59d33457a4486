#include "host_window.h"

#include <QWindow>

#include "window_integration.h"

namespace tesmir::runner {

void AttachConsoleOutput() { corvane::platform::AttachParentConsoleOutput(); }

void ApplyTitleBarTheme(QWindow& window) {
  corvane::platform::ApplyTitleBarTheme(reinterpret_cast<void*>(window.winId()));
}

void AllowOtherProcessToComeToFront() { corvane::platform::AllowAnyProcessToTakeForeground(); }

}  // namespace tesmir::runner
