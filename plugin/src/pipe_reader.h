// Copies a child's output into the host's standard error, one detached thread per pipe.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "child_process.h"

namespace corvane {

// Starts a detached reader: each chunk goes to standard error as `prefix`, `label`, "] "
// and the chunk's text (to its first NUL), no line break added. The reader owns `pipe`
// and closes it at end of file or on a read error, then calls `on_end` when given.
// A null pipe: nothing starts.
void StartPipeReader(const std::string& prefix, const std::string& label,
                     std::unique_ptr<platform::PipeReadEnd> pipe,
                     std::function<void()> on_end = nullptr);

// Starts the "stdout" then the "stderr" reader for a freshly launched child.
void StartPipeReaders(const std::string& prefix, platform::Process& child);

}  // namespace corvane
