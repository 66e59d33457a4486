#include "backend/debug_log.h"

#include <QDebug>
#include <QString>

#include "backend/http_exchange.h"
#include "backend/secret_sanitizer.h"

namespace tesmir {

void debugLog(const std::string& line) {
  // A line that quotes a reply keeps only its start (after the secrets are masked, so a cut
  // never leaves half a secret unmasked).
  qDebug().noquote() << QString::fromStdString(replyExcerpt(sanitizeSecrets(line)));
}

}  // namespace tesmir
