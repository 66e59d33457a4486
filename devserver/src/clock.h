#pragma once

#include <QDateTime>
#include <QString>

namespace devserver {

// The server's notion of "now". Tests may move it forward (through the test-only
// endpoint) to reach code, ticket, token and subscription expiry without waiting.
class Clock {
 public:
  // How far the clock may be moved in one step, and in all.
  static constexpr qint64 kMaxStepSeconds = 10LL * 366 * 24 * 3600;
  static constexpr qint64 kMaxOffsetSeconds = 10 * kMaxStepSeconds;

  QDateTime now() const;
  // Moves the clock forward; refuses (and stays) when the step is negative or too large, or
  // when the clock would go beyond kMaxOffsetSeconds from the real time, where the dates the
  // server writes stop reading back (and everything would have run out).
  bool advance(qint64 seconds);

 private:
  qint64 offsetSeconds_ = 0;
};

// The backend's date format: 2020-10-15T06:38:00.000+00:00 (always UTC).
QString formatBackendDate(const QDateTime& when);

// Parses an ISO-8601 date-time (with or without offset; none means UTC). Invalid on failure.
QDateTime parseBackendDate(const QString& text);

}  // namespace devserver
