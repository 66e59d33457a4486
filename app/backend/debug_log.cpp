#include "backend/debug_log.h"

#include <QDebug>

#include "backend/http_exchange.h"
#include "backend/secret_sanitizer.h"

namespace tesmir {

void logEvent(std::string_view module, const std::string& text) {
  // A line that quotes a reply keeps only its start (after the secrets are masked, so a cut
  // never leaves half a secret unmasked).
  const std::string line = "[" + std::string(module) + "] " + replyExcerpt(sanitizeSecrets(text));
  qInfo().noquote() << QString::fromStdString(line);
}

void logEvent(std::string_view module, const QString& text) {
  logEvent(module, text.toStdString());
}

void logEvent(std::string_view module, const char* text) { logEvent(module, std::string(text)); }

}  // namespace tesmir
