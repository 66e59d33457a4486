/*
 * Tests the code-check and resend-wait rules against one pending entry. The entry is sent at a
 * fixed instant, lives 120 seconds, and stores the literal "right" as its hash. Every time used is
 * an offset from that send.
 */
#include "otp_rules.h"

#include <gtest/gtest.h>

namespace devserver {
namespace {

const QDateTime kSent = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

OtpEntry pendingCode() {
  return OtpEntry{"09120000001", "register", "right", kSent, kSent.addSecs(120), 0};
}

TEST(DevserverCheckOtp, AcceptsTheRightCodeWithinItsLifetime) {
  OtpEntry entry = pendingCode();
  // 119 s is the last whole second before expiry, and even an accepted try counts as an attempt.
  const OtpCheck check = checkOtp(entry, "right", kSent.addSecs(119), 5);
  EXPECT_EQ(check.outcome, OtpOutcome::Accepted);
  EXPECT_EQ(entry.attempts, 1);
}

TEST(DevserverCheckOtp, CountsEveryTryAndLocksAfterTheLast) {
  OtpEntry entry = pendingCode();
  // With three tries allowed, each wrong try leaves one fewer: 2, then 1, then 0.
  for (int remaining : {2, 1, 0}) {
    const OtpCheck check = checkOtp(entry, "wrong", kSent.addSecs(10), 3);
    EXPECT_EQ(check.outcome, OtpOutcome::Wrong);
    EXPECT_EQ(check.remainingAttempts, remaining);
  }
  // Even the right code is refused once the tries are used up, and that is not counted.
  EXPECT_EQ(checkOtp(entry, "right", kSent.addSecs(10), 3).outcome, OtpOutcome::TooManyAttempts);
  EXPECT_EQ(entry.attempts, 3);
}

TEST(DevserverCheckOtp, RefusesAnExpiredCodeWithoutCountingIt) {
  // Expiry is inclusive: at exactly 120 s the code is already refused, as it is at any later time.
  for (int after : {120, 121, 3600}) {
    OtpEntry entry = pendingCode();
    EXPECT_EQ(checkOtp(entry, "right", kSent.addSecs(after), 5).outcome, OtpOutcome::Expired)
        << after;
    EXPECT_EQ(entry.attempts, 0);
  }
}

TEST(DevserverResendWait, CountsDownToZero) {
  const OtpEntry entry = pendingCode();
  EXPECT_EQ(resendWaitSeconds(entry, kSent, 60), 60);
  // 59.001 s after sending, 999 ms are left, and that rounds up to 1 second.
  EXPECT_EQ(resendWaitSeconds(entry, kSent.addMSecs(59001), 60), 1);  // rounds up
  EXPECT_EQ(resendWaitSeconds(entry, kSent.addSecs(60), 60), 0);
  EXPECT_EQ(resendWaitSeconds(entry, kSent.addSecs(500), 60), 0);
  EXPECT_EQ(resendWaitSeconds(entry, kSent, 0), 0);
}

}  // namespace
}  // namespace devserver
