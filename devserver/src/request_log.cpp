/*
 * Escapes line and direction control characters in request text and writes one qInfo line per
 * request.
 */
#include "request_log.h"

#include "text_rules.h"

#include <QtGlobal>

namespace devserver {

QString loggableText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    if (!isLineOrDirectionControl(code)) {
      out += c;
    } else if (code < 0x100) {
      out += QStringLiteral("\\x%1").arg(static_cast<uint>(code), 2, 16, QLatin1Char('0'));
    } else {
      out += QStringLiteral("\\u%1").arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'));
    }
  }
  return out;
}

void logRequest(const QString& method, const QString& path, int status,
                std::int64_t elapsedNanoseconds) {
  // For example, 2500000 ns prints as 2.5 ms.
  qInfo("[devserver] %s %s %d %.1f ms", qPrintable(loggableText(method)),
        qPrintable(loggableText(path)), status, static_cast<double>(elapsedNanoseconds) / 1e6);
}

}  // namespace devserver
