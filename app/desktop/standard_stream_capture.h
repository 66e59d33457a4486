#pragma once

// Copies the diagnostic lines the native plug-in writes to this process's standard output and
// standard error into the log: both streams are redirected into pipes whose readers pass every
// byte on to where the stream went before and hand each complete line to a callback (on the
// reader's thread). Only the lines the callback chooses end up in the log.

#include <functional>
#include <string_view>

namespace tesmir::desktop {

enum class StandardStream { output, error };

using CapturedLine = std::function<void(StandardStream, std::string_view line)>;

// Starts the capture; false where it is not available (Windows GUI programs have no standard
// streams to capture).
bool startStandardStreamCapture(CapturedLine onLine);

// Puts the streams back and waits briefly for the readers to pass on what is left.
void stopStandardStreamCapture();

// Writes to the standard error the process had before the capture (the terminal), so a line
// that is logged already is not captured a second time.
void writeToOriginalStandardError(std::string_view text);

}  // namespace tesmir::desktop
