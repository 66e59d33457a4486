#include "backend/debug_log.h"

#include <QDebug>

#include "backend/http_exchange.h"
#include "backend/secret_sanitizer.h"
#include "eventlog/event_log.h"

namespace tesmir {
namespace {

void writeToQtLog(std::string_view line) {
  // A line that quotes a reply keeps only its start (after the secrets are masked, so a cut
  // never leaves half a secret unmasked).
  qInfo().noquote() << QString::fromStdString(replyExcerpt(sanitizeSecrets(line)));
}

// Set before main() runs, in every program that links this module, so no line of the logger
// reaches standard error unsanitised.
[[maybe_unused]] const bool qtLogIsTheSink = (eventlog::setSink(&writeToQtLog), true);

}  // namespace

void logEvent(std::string_view module, const std::string& text) {
  eventlog::logEvent(module, text);
}

void logEvent(std::string_view module, const QString& text) {
  logEvent(module, text.toStdString());
}

void logEvent(std::string_view module, const char* text) { logEvent(module, std::string(text)); }

}  // namespace tesmir
