/*
 * Writes one line to Qt's debug output after sanitizeSecrets, without quotes.
 */
#include "services/debug_log.h"

#include <QDebug>
#include <QString>

#include "services/secret_sanitizer.h"

namespace tesmir {

void debugLog(const std::string& line) {
  qDebug().noquote() << QString::fromStdString(sanitizeSecrets(line));
}

}  // namespace tesmir
