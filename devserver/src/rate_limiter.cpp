/*
 * Keeps, per key, the times of allowed attempts; hit prunes the key's list to the window before
 * deciding, and every 1024 hits it also sweeps stale keys.
 */
#include "rate_limiter.h"

#include <algorithm>

namespace devserver {

RateLimiter::Verdict RateLimiter::hit(const QString& key, int limit, qint64 windowSeconds,
                                      const QDateTime& now) {
  longestWindowSeconds_ = std::max(longestWindowSeconds_, windowSeconds);
  if (++hitsSinceSweep_ >= 1024) sweep(now);
  QList<QDateTime>& times = attempts_[key];
  const QDateTime windowStart = now.addSecs(-windowSeconds);
  times.removeIf([&](const QDateTime& t) { return t <= windowStart; });

  Verdict verdict;
  verdict.limit = limit;
  // Example: with a 3600 s window and the oldest kept attempt at 10:00, resetAt is 11:00; with
  // none kept, it is now plus the window.
  verdict.resetAt = (times.isEmpty() ? now : times.first()).addSecs(windowSeconds);
  if (times.size() >= limit) {
    verdict.allowed = false;
    verdict.remaining = 0;
    return verdict;
  }
  times.append(now);
  verdict.remaining = limit - static_cast<int>(times.size());
  return verdict;
}

void RateLimiter::sweep(const QDateTime& now) {
  hitsSinceSweep_ = 0;
  // Uses the longest window seen, so keys limited by shorter windows are never dropped while they
  // still count.
  const QDateTime oldest = now.addSecs(-longestWindowSeconds_);
  attempts_.removeIf([&](QHash<QString, QList<QDateTime>>::iterator entry) {
    return entry.value().isEmpty() || entry.value().last() <= oldest;
  });
}

}  // namespace devserver
