// VpnProvisionRepository against the devserver's "vpn-provision": the link of a device, the
// error codes the connection controller reacts to, revocation and the active subscriptions.

#include "backend_fixture.h"
#include "services/vpn_provision_repository.h"

namespace tesmir::testing {
namespace {

class ProvisionTest : public BackendTest {
 protected:
  // Returns a new repository by value; each test keeps one in a local for its sequence of calls.
  VpnProvisionRepository repository() {
    return VpnProvisionRepository(backend->account(), backend->functions());
  }
};

TEST_F(ProvisionTest, ProvisionsADeviceAndGivesTheSameLinkAgain) {
  signIn("active@tesmir.test", "active-password");
  auto repo = repository();
  // The id is padded with spaces and the name is blank; the checks below show a usable link and
  // the default name.
  const Json first = runTask(repo.getOrCreateDevice(" laptop-0002 ", "  ", "sub-active"));
  EXPECT_EQ(first.value("ok", false), true);
  const std::string uri = first["config"]["uri"].get<std::string>();
  EXPECT_EQ(uri.rfind("vless://", 0), 0u) << uri;
  // An empty name is sent as "My device".
  EXPECT_EQ(first["config"]["deviceName"], "My device");
  EXPECT_NE(uri.find("#Tesmir%20%E2%80%A2%20My%20device"), std::string::npos) << uri;

  const Json again = runTask(repo.getOrCreateDevice("laptop-0002", "Other name", "sub-active"));
  // Only the first 45 characters are compared. A second call for the same device with another name
  // must still start its link the same way.
  EXPECT_EQ(again["config"]["uri"].get<std::string>().substr(0, 45), uri.substr(0, 45));
}

TEST_F(ProvisionTest, ListsOnlyLiveSubscriptions) {
  signIn("active@tesmir.test", "active-password");
  auto repo = repository();
  const auto subscriptions = runTask(repo.getActiveSubscriptions());
  // Exactly one entry comes back: the live sub-active.
  ASSERT_EQ(subscriptions.size(), 1u);
  const ActiveVpnSubscription& s = subscriptions.front();
  EXPECT_EQ(s.id, "sub-active");
  EXPECT_EQ(s.userId, "active-user");
  EXPECT_EQ(s.planId, "monthly-50");
  EXPECT_EQ(s.maxDevices, 2);
  EXPECT_TRUE(s.isActive);
  // 50 GiB, the same limit the billing tests read for this subscription.
  EXPECT_EQ(s.totalBytes, 53687091200);
  ASSERT_TRUE(s.expiresAt.has_value());
  EXPECT_GT(*s.expiresAt, QDateTime::currentDateTimeUtc());
  // rfind at position 0 checks only that toString starts with these fields.
  EXPECT_EQ(s.toString().rfind("ActiveVpnSubscription(id: sub-active, userId: active-user, ", 0),
            0u);
}

// One refused provisioning: who signs in, which device and subscription are asked for, and the
// code and status expected.
struct ProvisionErrorCase {
  const char* email;
  const char* password;
  const char* deviceId;
  const char* subscriptionId;
  const char* code;
  int statusCode;
};
// The email and the code together tell the two SUBSCRIPTION_NOT_FOUND cases apart in test names.
void PrintTo(const ProvisionErrorCase& c, std::ostream* os) { *os << c.email << "/" << c.code; }

class ProvisionErrorTest : public ProvisionTest,
                           public ::testing::WithParamInterface<ProvisionErrorCase> {};

TEST_P(ProvisionErrorTest, CarriesTheServersCode) {
  const ProvisionErrorCase& c = GetParam();
  signIn(c.email, c.password);
  auto repo = repository();
  const auto error = runTaskExpecting<VpnProvisionException>(
      repo.getOrCreateDevice(c.deviceId, "PC", c.subscriptionId));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), c.code);
  EXPECT_EQ(error->statusCode(), c.statusCode);
  EXPECT_FALSE(error->message().empty());
  // The code and the message are joined with a colon and a space, as for billing errors.
  EXPECT_EQ(error->displayText(), std::string(c.code) + ": " + error->message());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProvisionErrorTest,
    ::testing::Values(ProvisionErrorCase{"active@tesmir.test", "active-password", "laptop-0009",
                                         "no-such-sub", "SUBSCRIPTION_NOT_FOUND", 404},
                      // Someone else's subscription looks the same as an unknown one.
                      ProvisionErrorCase{"demo@tesmir.test", "demo-password", "laptop-0009",
                                         "sub-active", "SUBSCRIPTION_NOT_FOUND", 404},
                      ProvisionErrorCase{"expired@tesmir.test", "expired-password", "laptop-0009",
                                         "sub-expired", "SUBSCRIPTION_EXPIRED", 403}));

TEST_F(ProvisionTest, DeviceLimitIsReachedAtTheSubscriptionsMaximum) {
  signIn("active@tesmir.test", "active-password");
  auto repo = repository();
  // The seed has one device; the plan allows two.
  runTask(repo.getOrCreateDevice("laptop-0002", "Second", "sub-active"));
  const auto error = runTaskExpecting<VpnProvisionException>(
      repo.getOrCreateDevice("laptop-0003", "Third", "sub-active"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "DEVICE_LIMIT_REACHED");
  EXPECT_EQ(error->statusCode(), 409);

  // Revoking one makes room again.
  runTask(repo.revokeDevice("laptop-0002", "sub-active"));
  const Json third = runTask(repo.getOrCreateDevice("laptop-0003", "Third", "sub-active"));
  EXPECT_EQ(third.value("ok", false), true);
}

TEST_F(ProvisionTest, RevokingAnUnknownDeviceIsRefused) {
  signIn("active@tesmir.test", "active-password");
  auto repo = repository();
  // This id is well formed but was never provisioned, so the refusal comes from the server and not
  // from argument checks.
  const auto error =
      runTaskExpecting<VpnProvisionException>(repo.revokeDevice("never-seen-01", "sub-active"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "DEVICE_NOT_FOUND");
}

TEST_F(ProvisionTest, WithoutASessionEveryCallIsUnauthorized) {
  auto repo = repository();
  // With no signIn, the function's refusal is reported as UNAUTHORIZED with 401.
  const auto error = runTaskExpecting<VpnProvisionException>(repo.getActiveSubscriptions());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "UNAUTHORIZED");
  EXPECT_EQ(error->statusCode(), 401);
}

TEST_F(ProvisionTest, MalformedIdsAreRefusedBeforeAnyRequest) {
  auto repo = repository();
  // No session: a request would have failed with UNAUTHORIZED instead.
  EXPECT_THROW(runTask(repo.getOrCreateDevice("short", "PC", "sub-active")), ArgumentError);
  EXPECT_THROW(runTask(repo.getOrCreateDevice("laptop-0002", "PC", " ")), ArgumentError);
  // A device id containing a space is refused for revoke as well.
  EXPECT_THROW(runTask(repo.revokeDevice("laptop 0002", "sub-active")), ArgumentError);
}

TEST_F(ProvisionTest, NoLinkOrSessionInTheLog) {
  LogCapture log;
  signIn("active@tesmir.test", "active-password");
  auto repo = repository();
  const Json device = runTask(repo.getOrCreateDevice("laptop-0002", "PC", "sub-active"));
  // A failing call is included so that error paths are searched for the link too.
  runTaskExpecting<VpnProvisionException>(repo.getOrCreateDevice("laptop-0003", "PC", "nope"));
  const std::string uri = device["config"]["uri"].get<std::string>();
  const std::string uuid = device["config"]["vlessUuid"].get<std::string>();
  // Neither the link nor the uuid from the successful call may appear in any captured message.
  EXPECT_EQ(log.text().find(uri), std::string::npos);
  EXPECT_EQ(log.text().find(uuid), std::string::npos);
}

}  // namespace
}  // namespace tesmir::testing
