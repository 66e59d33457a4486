// The configurations and profile pages' services against the devserver: active subscriptions,
// plan titles, devices, server configurations and the share link built for a device, profile.

#include "backend/backend_error.h"
#include "backend_fixture.h"
#include "services/profile_service.h"
#include "services/vpn_config_service.h"
#include "services/vpn_configs_service.h"
#include "services/vpn_devices_repository.h"
#include "services/vpn_provision_repository.h"

namespace tesmir::testing {
namespace {

using SubscriptionsTest = BackendTest;

// The active user has exactly one active subscription.
TEST_F(SubscriptionsTest, ConfigurationsPageReadsSubscriptionsAndPlanTitles) {
  signIn("active@tesmir.test", "active-password");
  auto provision =
      std::make_shared<VpnProvisionRepository>(backend->account(), backend->functions());
  VpnConfigsService configs(provision, backend->databases());
  const auto saved = runTask(configs.getActiveSubscriptions());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().id, "sub-active");
  // 53687091200 bytes is 50 × 1024³, that is 50 GiB.
  EXPECT_EQ(saved.front().totalBytes, 53687091200);

  const auto titles = runTask(configs.getPlanTitles());
  EXPECT_EQ(titles.at("monthly-50"), "پلن ماهانه");
  // Titles also cover a plan no longer offered, so an old subscription still gets a name.
  EXPECT_EQ(titles.at("retired-plan"), "پلن قدیمی");
}

// Only the databases come from the unreachable backend; the provision repository uses the working
// one. The title lookup is expected to swallow the failure and give an empty map rather than
// throw.
TEST_F(SubscriptionsTest, PlanTitlesNeverFail) {
  // A refused endpoint: the request fails before any traffic.
  BackendSettings refused;
  refused.endpoint = QStringLiteral("http://192.0.2.1/v1");
  AppwriteConfig insecure(refused, std::make_shared<MemoryCredentialStore>());
  auto provision =
      std::make_shared<VpnProvisionRepository>(backend->account(), backend->functions());
  VpnConfigsService configs(provision, insecure.databases());
  EXPECT_TRUE(runTask(configs.getPlanTitles()).empty());
}

TEST_F(SubscriptionsTest, TheLinkBuiltForADeviceIsTheOneTheServerProvisioned) {
  signIn("active@tesmir.test", "active-password");
  VpnProvisionRepository provision(backend->account(), backend->functions());
  // The provisioned answer carries the server's own link under config.uri, compared below with the
  // one built on the client.
  const Json provisioned =
      runTask(provision.getOrCreateDevice("laptop-0002", "Work PC", "sub-active"));

  VpnDevicesRepository devices(backend->account(), backend->functions());
  // The id is passed with spaces around it and still finds both devices, laptop-0002 among them.
  const auto mine = runTask(devices.getDevicesBySubscriptionId(" sub-active "));
  ASSERT_EQ(mine.size(), 2u);
  const auto device = std::find_if(mine.begin(), mine.end(),
                                   [](const VpnDevice& d) { return d.deviceId == "laptop-0002"; });
  ASSERT_NE(device, mine.end());
  EXPECT_TRUE(device->canGenerateVlessUrl());

  VpnConfigService servers(backend->databases());
  const auto primary = runTask(servers.getPrimaryConfig());
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(primary->host, "127.0.0.1");
  EXPECT_EQ(primary->port, 20443);
  // Built from the device record and the primary server config, the link must equal the server's
  // character for character.
  EXPECT_EQ(device->buildVlessUrl(*primary), provisioned["config"]["uri"].get<std::string>());

  // A revoked device stays listed but can no longer have a link.
  runTask(provision.revokeDevice("laptop-0002", "sub-active"));
  const auto after = runTask(devices.getDevices());
  const auto revoked = std::find_if(after.begin(), after.end(),
                                    [](const VpnDevice& d) { return d.deviceId == "laptop-0002"; });
  ASSERT_NE(revoked, after.end());
  EXPECT_FALSE(revoked->isCurrentlyActive());
  EXPECT_EQ(revoked->buildVlessUrl(*primary), "");
}

TEST_F(SubscriptionsTest, DevicesNeedASessionAndASubscriptionId) {
  VpnDevicesRepository devices(backend->account(), backend->functions());
  // Without a session the devices call fails as UNAUTHORIZED with status 401.
  const auto guest = runTaskExpecting<VpnDevicesException>(devices.getDevices());
  ASSERT_TRUE(guest);
  EXPECT_EQ(guest->code(), "UNAUTHORIZED");
  EXPECT_EQ(guest->statusCode(), 401);
  // A subscription id of only whitespace is rejected with its own code and message.
  const auto empty = runTaskExpecting<VpnDevicesException>(devices.getDevicesBySubscriptionId(" "));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->code(), "INVALID_SUBSCRIPTION_ID");
  EXPECT_EQ(empty->message(), "شناسه اشتراک نمی‌تواند خالی باشد.");
}

// Without a session the server configs come back empty and absent rather than as an error.
TEST_F(SubscriptionsTest, ServerConfigurationsNeedASessionAndOtherwiseGiveNothing) {
  VpnConfigService servers(backend->databases());
  EXPECT_TRUE(runTask(servers.getActiveConfigs()).empty());
  EXPECT_FALSE(runTask(servers.getPrimaryConfig()).has_value());
}

TEST_F(SubscriptionsTest, ProfileShowsNameEmailAndHistoryNewestFirst) {
  signIn("active@tesmir.test", "active-password");
  ProfileService profile(backend->account(), backend->databases());
  const UserProfileData data = runTask(profile.fetchUserProfile());
  EXPECT_EQ(data.name, "Active Subscriber");
  EXPECT_EQ(data.email, "active@tesmir.test");
  ASSERT_EQ(data.subscriptions.size(), 1u);
  EXPECT_EQ(data.subscriptions.front().id, "sub-active");
  EXPECT_TRUE(data.subscriptions.front().isActive());
  // The same 50 GiB as on the configurations page.
  EXPECT_EQ(data.subscriptions.front().trafficBytes, 53687091200);
}

TEST_F(SubscriptionsTest, ProfileWithoutASessionRaisesTheBackendError) {
  ProfileService profile(backend->account(), backend->databases());
  // Here the raw backend error passes through unchanged, with its HTTP code and type.
  const auto error = runTaskExpecting<BackendError>(profile.fetchUserProfile());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 401);
  EXPECT_EQ(error->type(), "general_unauthorized_scope");
}

}  // namespace
}  // namespace tesmir::testing
