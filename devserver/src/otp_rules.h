#pragma once

#include "store.h"

#include <QDateTime>
#include <QString>

namespace devserver {

enum class OtpOutcome { Accepted, Wrong, Expired, TooManyAttempts };

struct OtpCheck {
  OtpOutcome outcome = OtpOutcome::Wrong;
  int remainingAttempts = 0;
};

// Checks a code (by its hash) against the pending entry. An expired entry or one whose
// attempts are used up is refused without counting; otherwise the attempt is counted in
// `entry`, right or wrong, before the comparison.
OtpCheck checkOtp(OtpEntry& entry, const QString& givenCodeHash, const QDateTime& now,
                  int maxAttempts);

// Seconds before another code may go to the same phone for the same purpose; 0 when a
// new one may be sent now.
int resendWaitSeconds(const OtpEntry& entry, const QDateTime& now, int resendSeconds);

// Seconds of life left (never negative).
int secondsLeft(const QDateTime& until, const QDateTime& now);

}  // namespace devserver
