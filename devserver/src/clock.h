#pragma once

#include <QDateTime>
#include <QString>

namespace devserver {

// The server's notion of "now". Tests may move it forward (through the test-only
// endpoint) to reach code, ticket, token and subscription expiry without waiting.
class Clock {
 public:
  QDateTime now() const;
  void advance(qint64 seconds) { offsetSeconds_ += seconds; }

 private:
  qint64 offsetSeconds_ = 0;
};

// The backend's date format: 2020-10-15T06:38:00.000+00:00 (always UTC).
QString formatBackendDate(const QDateTime& when);

// Parses an ISO-8601 date-time (with or without offset; none means UTC). Invalid on failure.
QDateTime parseBackendDate(const QString& text);

}  // namespace devserver
