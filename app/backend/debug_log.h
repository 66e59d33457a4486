#pragma once

// The application module's diagnostics: the program's one logger (eventlog/), one English line
// per event, "[Module] text". In a program that links this module every line of that logger (the
// bridge's too) goes through the secret sanitiser (a link or a secret that slipped into an error
// text or a server answer never reaches the log) onto Qt's log, which the program keeps in its
// log file (desktop/diagnostic_log.h). A line that quotes a long answer keeps only its start.

#include <QString>

#include <string>
#include <string_view>

namespace tesmir {

void logEvent(std::string_view module, const std::string& text);
void logEvent(std::string_view module, const QString& text);
void logEvent(std::string_view module, const char* text);

}  // namespace tesmir
