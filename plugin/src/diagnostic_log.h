// Diagnostic lines on standard error. Each line is one write: workers log at the same time, and
// a line written in pieces could be cut by another thread's output.
#pragma once

#include <iostream>
#include <string>

namespace corvane {

inline void LogDiagnostic(const std::string& line) { std::cerr << line + "\n" << std::flush; }

}  // namespace corvane
