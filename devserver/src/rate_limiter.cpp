#include "rate_limiter.h"

namespace devserver {

RateLimiter::Verdict RateLimiter::hit(const QString& key, int limit, qint64 windowSeconds,
                                      const QDateTime& now) {
  QList<QDateTime>& times = attempts_[key];
  const QDateTime windowStart = now.addSecs(-windowSeconds);
  times.removeIf([&](const QDateTime& t) { return t <= windowStart; });

  Verdict verdict;
  verdict.limit = limit;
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

}  // namespace devserver
