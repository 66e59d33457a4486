#include "desktop/standard_stream_capture.h"

#include <windows.h>

#include <string>

namespace tesmir::desktop {

// The program is a Windows GUI program: it has no console whose output could be captured. The
// plug-in's lines also go to the debugger output, where a debugger or DebugView sees them.
bool startStandardStreamCapture(CapturedLine) { return false; }

void stopStandardStreamCapture() {}

void writeToOriginalStandardError(std::string_view text) {
  const std::string line(text);
  ::OutputDebugStringA(line.c_str());
}

}  // namespace tesmir::desktop
