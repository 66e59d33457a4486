// What the host program asks of Windows for its window and console. Elsewhere these do
// nothing (and the theme reads as unknown).
#pragma once

#include <optional>

namespace corvane::platform {

// A GUI program has no console: when it was started from one, its standard output and error
// go to that console; when it was not but runs under a debugger, a new console opens for them.
// Streams already redirected (to a file or a pipe) stay where they are.
void AttachParentConsoleOutput();

// The user's "AppsUseLightTheme" setting (in HKEY_CURRENT_USER, under
// Software/Microsoft/Windows/CurrentVersion/Themes/Personalize): true for light apps, false for
// dark, nothing when it cannot be read.
std::optional<bool> AppsUseLightTheme();

// Makes the title bar of `window` (an HWND) dark when the user's apps are dark and light when
// they are light; leaves it alone when the setting cannot be read. True when it was set.
bool ApplyTitleBarTheme(void* window);

// Called by a second start before it asks the first to show its window, so that Windows lets
// the first one come to the front.
void AllowAnyProcessToTakeForeground();

}  // namespace corvane::platform
