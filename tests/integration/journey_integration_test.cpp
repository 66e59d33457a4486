// The whole account journey over HTTP: sign in, read plans, activate the free plan, create a
// payment, provision this device and get its vless:// link, list subscriptions and devices, sign
// out — and no secret in any log line of the client or the server.

#include "backend_fixture.h"
#include "services/auth_service.h"
#include "services/profile_service.h"
#include "services/vpn_billing_repository.h"
#include "services/vpn_configs_service.h"
#include "services/vpn_devices_repository.h"
#include "services/vpn_plan_service.h"
#include "services/vpn_provision_repository.h"

namespace tesmir::testing {
namespace {

using JourneyTest = BackendTest;

TEST_F(JourneyTest, FromSignInToSignOutWithoutASecretInTheLog) {
  LogCapture log;
  AuthService auth(backend->account());
  // Signs in through AuthService rather than the fixture's signIn, so the whole login path is part
  // of the journey.
  const AppwriteUser user = runTask(auth.login("demo@tesmir.test", "demo-password"));
  ASSERT_EQ(user.id, "demo-user");

  VpnPlanService plans(backend->databases(), backend->functions());
  const auto catalogue = runTask(plans.getActivePlans());
  ASSERT_FALSE(catalogue.empty());
  // The catalogue's first entry is the plan that gets activated for free.
  const FreePlanActivationResult free = runTask(plans.activateFreePlan(catalogue.front().id));
  ASSERT_TRUE(free.subscriptionId.has_value());

  VpnBillingRepository billing(backend->account(), backend->databases(),
                               backend->client().settings().paymentBaseUrl());
  const VpnBillingSession payment =
      runTask(billing.createPaymentForCurrentUser(catalogue[1].priceToman, catalogue[1].id));
  ASSERT_FALSE(payment.paymentUrl.empty());
  const auto current = runTask(billing.getActiveSubscription());
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->id, *free.subscriptionId);

  VpnProvisionRepository provision(backend->account(), backend->functions());
  const Json device =
      runTask(provision.getOrCreateDevice("journey-device-01", "Journey PC", *free.subscriptionId));
  const std::string link = device["config"]["uri"].get<std::string>();
  ASSERT_EQ(link.rfind("vless://", 0), 0u);

  VpnConfigsService configs(
      std::make_shared<VpnProvisionRepository>(backend->account(), backend->functions()),
      backend->databases());
  ASSERT_EQ(runTask(configs.getActiveSubscriptions()).size(), 1u);
  VpnDevicesRepository devices(backend->account(), backend->functions());
  const auto listed = runTask(devices.getDevices());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.front().deviceId, "journey-device-01");

  ProfileService profile(backend->account(), backend->databases());
  runTask(profile.logout());
  EXPECT_FALSE(runTask(auth.isAuthenticated()));
  // Logout must also empty the credential store, so a restarted client would find no session.
  EXPECT_TRUE(credentials->entries.isEmpty());

  const std::string clientLog = log.text();
  const std::string serverLog = server->log().toStdString();
  const std::string uuid = device["config"]["vlessUuid"].get<std::string>();
  // Neither the password, the device link nor its uuid may appear in the client's captured
  // messages or in the server's standard error.
  for (const std::string& secret : {std::string("demo-password"), link, uuid}) {
    EXPECT_EQ(clientLog.find(secret), std::string::npos) << secret;
    EXPECT_EQ(serverLog.find(secret), std::string::npos) << secret;
  }
  // Any occurrence of eyJ in either log fails the test as a JWT.
  EXPECT_EQ(clientLog.find("eyJ"), std::string::npos) << "a JWT in the client log";
  EXPECT_EQ(serverLog.find("eyJ"), std::string::npos) << "a JWT in the server log";
}

}  // namespace
}  // namespace tesmir::testing
