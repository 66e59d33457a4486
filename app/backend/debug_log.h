#pragma once

// Diagnostics of the application module: single English lines on the debug log. Every line passes
// through the secret sanitiser first, so a link or a secret that slipped into an error text or a
// server answer never reaches the log; a line that quotes a long answer keeps only its start.

#include <string>

namespace tesmir {

void debugLog(const std::string& line);

}  // namespace tesmir
