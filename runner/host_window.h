// The host window's Windows duties (console, title bar theme, coming to the front); nothing
// elsewhere. The Win32 code is in plugin/platform/windows/window_integration_windows.cpp.
#pragma once

class QWindow;

namespace tesmir::runner {

// Before the application object: output to the console the program was started from.
void AttachConsoleOutput();
// The title bar follows the user's light or dark app setting; called again when it changes.
void ApplyTitleBarTheme(QWindow& window);
// A second start lets the first come to the front.
void AllowOtherProcessToComeToFront();

}  // namespace tesmir::runner
