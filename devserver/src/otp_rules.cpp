/*
 * Applies the verification-code rules to a stored entry. checkOtp gates each attempt and counts
 * it, and the other two functions turn deadlines into whole seconds left.
 */
#include "otp_rules.h"

#include "secrets.h"

#include <algorithm>

namespace devserver {

OtpCheck checkOtp(OtpEntry& entry, const QString& givenCodeHash, const QDateTime& now,
                  int maxAttempts) {
  if (now >= entry.expiresAt) return {OtpOutcome::Expired, 0};
  if (entry.attempts >= maxAttempts) return {OtpOutcome::TooManyAttempts, 0};
  ++entry.attempts;
  // The attempt is counted before the comparison, so a right code on the last allowed try reports
  // 0 remaining.
  const int remaining = maxAttempts - entry.attempts;
  if (constantTimeEquals(givenCodeHash.toLatin1(), entry.codeHash.toLatin1())) {
    return {OtpOutcome::Accepted, remaining};
  }
  return {OtpOutcome::Wrong, remaining};
}

int resendWaitSeconds(const OtpEntry& entry, const QDateTime& now, int resendSeconds) {
  return secondsLeft(entry.sentAt.addSecs(resendSeconds), now);
}

int secondsLeft(const QDateTime& until, const QDateTime& now) {
  const qint64 ms = now.msecsTo(until);
  if (ms <= 0) return 0;
  // Rounds up, so 1 ms left gives 1, and caps the result so it still fits an int.
  return static_cast<int>(std::min<qint64>((ms + 999) / 1000, 1 << 30));
}

}  // namespace devserver
