// The one logger of the program, its bridge and its native plug-in: one line per event,
// "[Module] text", handed whole to the sink (a line written in pieces could be cut by another
// thread's output). Standard library only, so the plug-in's Windows build has it too.
#pragma once

#include <string>
#include <string_view>

namespace tesmir::eventlog {

// Receives each whole line, without its line end. Called from any thread.
using Sink = void (*)(std::string_view line);

// "[module] text" on one line: a line break inside `text` becomes a space.
std::string eventLine(std::string_view module, std::string_view text);

void logEvent(std::string_view module, std::string_view text);

// The sink of this copy of the logger (each shared library links its own): standard error until
// one is set. The application module sets Qt's log; the plug-in keeps standard error.
void setSink(Sink sink);

// One write of `line` and a line end to standard error.
void writeToStandardError(std::string_view line);

}  // namespace tesmir::eventlog
