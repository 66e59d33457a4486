#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

namespace devserver {

// Counts attempts per key within a sliding window, as the backend's abuse limits do.
class RateLimiter {
 public:
  struct Verdict {
    bool allowed = true;
    int limit = 0;
    int remaining = 0;
    QDateTime resetAt;
  };

  // Records one attempt for `key` at `now` and says whether it is within `limit` per
  // `windowSeconds`. A refused attempt is not recorded.
  Verdict hit(const QString& key, int limit, qint64 windowSeconds, const QDateTime& now);

 private:
  // Drops the keys with no attempt left in the longest window seen, now and then, so that a
  // flood of distinct keys (phone numbers, addresses) does not stay in memory.
  void sweep(const QDateTime& now);

  QHash<QString, QList<QDateTime>> attempts_;
  qint64 longestWindowSeconds_ = 0;
  int hitsSinceSweep_ = 0;
};

}  // namespace devserver
