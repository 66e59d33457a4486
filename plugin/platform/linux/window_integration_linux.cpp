// The desktop decides the window's decorations and consoles on Linux: nothing to do here.
#include "window_integration.h"

namespace corvane::platform {

void AttachParentConsoleOutput() {}

std::optional<bool> AppsUseLightTheme() { return std::nullopt; }

bool ApplyTitleBarTheme(void*) { return false; }

void AllowAnyProcessToTakeForeground() {}

}  // namespace corvane::platform
