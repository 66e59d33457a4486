#include "backend/debug_log.h"

#include <QDebug>
#include <QString>

#include "backend/secret_sanitizer.h"

namespace tesmir {

void debugLog(const std::string& line) {
  qDebug().noquote() << QString::fromStdString(sanitizeSecrets(line));
}

}  // namespace tesmir
