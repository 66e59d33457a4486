// Whether the device may still connect, judged from the backend's two lists.
#include "services/account_standing.h"

#include <gtest/gtest.h>

namespace tesmir {
namespace {

// Builds a device row. The cases set status and isActive together, so a revoked row carries both
// marks.
VpnDevice device(const std::string& id, const std::string& subscription, const std::string& status,
                 bool active) {
  VpnDevice d;
  d.deviceId = id;
  d.subscriptionId = subscription;
  d.status = status;
  d.isActive = active;
  return d;
}

// A live subscription is always marked active, so only its id and its traffic counters vary
// between cases.
ActiveVpnSubscription live(const std::string& id, std::int64_t used, std::int64_t total) {
  ActiveVpnSubscription s;
  s.id = id;
  s.status = "active";
  s.isActive = true;
  s.usedBytes = used;
  s.totalBytes = total;
  return s;
}

// Every case is judged for `me` under sub-a. The other ids only show which entries must be
// ignored, such as sub-b's device and subscription in the case where the device is active only
// there.
TEST(AccountStandingTest, TheDeviceFirstThenTheSubscriptionsTimeThenItsTraffic) {
  const std::string me = "device-0001";
  struct Case {
    const char* what;
    std::vector<VpnDevice> devices;
    std::vector<ActiveVpnSubscription> live;
    AccountProblem expected;
  };
  // The last case sits exactly on the boundary: used equal to total counts as used up.
  const Case cases[] = {
      {"in good standing",
       {device(me, "sub-a", "active", true)},
       {live("sub-a", 10, 100)},
       AccountProblem::none},
      {"no allowance counts as unlimited",
       {device(me, "sub-a", "active", true)},
       {live("sub-a", 10, 0)},
       AccountProblem::none},
      {"revoked",
       {device(me, "sub-a", "revoked", false)},
       {live("sub-a", 10, 100)},
       AccountProblem::deviceRevoked},
      {"gone from the list",
       {device("other-0002", "sub-a", "active", true)},
       {live("sub-a", 10, 100)},
       AccountProblem::deviceRevoked},
      {"active only under another subscription",
       {device(me, "sub-a", "revoked", false), device(me, "sub-b", "active", true)},
       {live("sub-a", 0, 100), live("sub-b", 0, 100)},
       AccountProblem::deviceRevoked},
      {"the subscription is no longer in force",
       {device(me, "sub-a", "active", true)},
       {live("sub-b", 0, 100)},
       AccountProblem::subscriptionExpired},
      {"revoked and expired: the device is said first",
       {device(me, "sub-a", "revoked", false)},
       {},
       AccountProblem::deviceRevoked},
      {"traffic used up to the last byte",
       {device(me, "sub-a", "active", true)},
       {live("sub-a", 100, 100)},
       AccountProblem::trafficUsedUp},
  };
  for (const Case& c : cases) {
    // The case's label is streamed into the failure message, so a failing row can be told apart
    // from the others.
    EXPECT_EQ(judgeAccountStanding(c.devices, c.live, me, "sub-a"), c.expected) << c.what;
  }
}

// Each text is checked by a key phrase rather than by its whole wording, so the wording can change
// while the phrase stays. The none value must give an empty string.
TEST(AccountStandingTest, EachProblemHasItsOwnTextAndNoneHasNone) {
  EXPECT_TRUE(accountProblemMessage(AccountProblem::none).isEmpty());
  const QString revoked = accountProblemMessage(AccountProblem::deviceRevoked);
  const QString expired = accountProblemMessage(AccountProblem::subscriptionExpired);
  const QString usedUp = accountProblemMessage(AccountProblem::trafficUsedUp);
  EXPECT_TRUE(revoked.contains(QStringLiteral("حذف شده")));
  EXPECT_TRUE(expired.contains(QStringLiteral("به پایان رسیده")));
  EXPECT_TRUE(usedUp.contains(QStringLiteral("حجم")));
}

}  // namespace
}  // namespace tesmir
