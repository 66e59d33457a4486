/*
 * Keeps an adjustable offset from real UTC time, and converts between QDateTime and the backend's
 * date text, which is always written in UTC with a literal +00:00 suffix.
 */
#include "clock.h"

#include <QTimeZone>

namespace devserver {

QDateTime Clock::now() const { return QDateTime::currentDateTimeUtc().addSecs(offsetSeconds_); }

bool Clock::advance(qint64 seconds) {
  // A zero step is accepted. One step may be at most 316,224,000 seconds, and the total offset is
  // also capped, so the addition cannot overflow.
  if (seconds < 0 || seconds > kMaxStepSeconds) return false;
  if (offsetSeconds_ + seconds > kMaxOffsetSeconds) return false;
  offsetSeconds_ += seconds;
  return true;
}

QString formatBackendDate(const QDateTime& when) {
  return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
         QStringLiteral("+00:00");
}

QDateTime parseBackendDate(const QString& text) {
  QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
  if (!parsed.isValid()) return {};
  // Text without an offset comes back as local time; setTimeZone keeps the wall-clock fields and
  // only reinterprets them as UTC.
  if (parsed.timeSpec() == Qt::LocalTime) parsed.setTimeZone(QTimeZone::utc());
  return parsed.toUTC();
}

}  // namespace devserver
