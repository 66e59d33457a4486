#pragma once

#include <QString>

#include <cstdint>

namespace devserver {

// The text as a part of one log line: every character that some reader takes as the end of a
// line or as a change of direction (C0 and C1 controls, DEL, U+2028, U+2029, the bidi marks,
// embeddings, overrides and isolates) is written as \xNN or \uNNNN, so a request can never add a
// line of its own to the log, which is the demo's SMS gateway, nor turn one round on screen.
QString loggableText(const QString& text);

// One line per request: method, path, status and time.
void logRequest(const QString& method, const QString& path, int status,
                std::int64_t elapsedNanoseconds);

}  // namespace devserver
