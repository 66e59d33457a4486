// The "vpn-provision" function, free plans and payments over real HTTP.

#include "devserver_harness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace devserver::testing {
namespace {

// Builds a get_or_create body for vpn-provision; the device name defaults to "PC".
QJsonObject getOrCreate(const QString& deviceId, const QString& subscriptionId,
                        const QString& name = "PC") {
  return {{"action", "get_or_create"},
          {"deviceId", deviceId},
          {"deviceName", name},
          {"subscriptionId", subscriptionId}};
}

TEST(ProvisionHttp, HandsOutOneStableLinkPerDevice) {
  DevServer server;
  const QByteArray session = server.signIn("active@tesmir.test", "active-password");
  // The device name is a single space; the link still gets the fixed label ending in "My device"
  // instead of a blank one.
  const QJsonObject execution =
      server.execute("vpn-provision", getOrCreate("desktop-0001", "sub-active", " "), session);
  // Three levels are checked. The execution request itself gets 201, the execution is completed,
  // and the function answered 200.
  EXPECT_EQ(execution.value("httpStatus").toInt(), 201);
  EXPECT_EQ(execution.value("status").toString(), "completed");
  EXPECT_EQ(execution.value("responseStatusCode").toInt(), 200);
  const QJsonObject first = responseBody(execution);
  ASSERT_TRUE(first.value("ok").toBool())
      << execution.value("responseBody").toString().toStdString();
  const QString uri = first.value("config").toObject().value("uri").toString();
  const QString uuid = first.value("config").toObject().value("vlessUuid").toString();
  EXPECT_EQ(uri, "vless://" + uuid +
                     "@127.0.0.1:20443?encryption=none&type=tcp&security=none&sni=127.0.0.1"
                     "&host=127.0.0.1#Tesmir%20%E2%80%A2%20My%20device");
  // 36 characters is the hyphenated text form of a UUID.
  EXPECT_EQ(uuid.size(), 36);

  // A second get_or_create for the same device returns the identical link, marked as not newly
  // created.
  const QJsonObject again = responseBody(
      server.execute("vpn-provision", getOrCreate("desktop-0001", "sub-active", " "), session));
  EXPECT_EQ(again.value("config").toObject().value("uri").toString(), uri);
  EXPECT_FALSE(again.value("created").toBool());
}

TEST(ProvisionHttp, RefusalsCarryTheCodesTheClientReactsTo) {
  DevServer server;
  const QByteArray active = server.signIn("active@tesmir.test", "active-password");
  const QByteArray expired = server.signIn("expired@tesmir.test", "expired-password");
  const QByteArray demo = server.signIn("demo@tesmir.test", "demo-password");
  struct Case {
    const char* name;
    QByteArray session;
    QJsonObject body;
    int status;
    const char* code;
  };
  // The cases tell apart a blank id of two spaces (SUBSCRIPTION_ID_REQUIRED) and an empty one for
  // a user with no subscription (SUBSCRIPTION_REQUIRED). Another user's subscription gets the same
  // 404 as an unknown one, not a 403.
  const Case cases[] = {
      {"no subscription at all", demo, getOrCreate("desktop-0001", ""), 400,
       "SUBSCRIPTION_REQUIRED"},
      {"subscription not chosen", active, getOrCreate("desktop-0001", "  "), 400,
       "SUBSCRIPTION_ID_REQUIRED"},
      {"unknown subscription", active, getOrCreate("desktop-0001", "nope"), 404,
       "SUBSCRIPTION_NOT_FOUND"},
      {"someone else's subscription", active, getOrCreate("desktop-0001", "sub-expired"), 404,
       "SUBSCRIPTION_NOT_FOUND"},
      {"expired subscription", expired, getOrCreate("desktop-0001", "sub-expired"), 403,
       "SUBSCRIPTION_EXPIRED"},
      {"short device id", active, getOrCreate("short", "sub-active"), 400, "INVALID_DEVICE_ID"},
      {"device id with a slash", active, getOrCreate("desk/top-0001", "sub-active"), 400,
       "INVALID_DEVICE_ID"},
      {"unknown action", active, {{"action", "format_disk"}}, 400, "UNKNOWN_ACTION"},
      {"revoke unknown device",
       active,
       {{"action", "revoke"}, {"deviceId", "never-seen-01"}, {"subscriptionId", "sub-active"}},
       404,
       "DEVICE_NOT_FOUND"},
  };
  // Every refusal is still a completed execution; only the function's status, code and non-blank
  // message differ.
  for (const Case& c : cases) {
    const QJsonObject execution = server.execute("vpn-provision", c.body, c.session);
    EXPECT_EQ(execution.value("responseStatusCode").toInt(), c.status) << c.name;
    EXPECT_EQ(execution.value("status").toString(), "completed") << c.name;
    const QJsonObject body = responseBody(execution);
    EXPECT_FALSE(body.value("ok").toBool()) << c.name;
    EXPECT_EQ(body.value("code").toString(), c.code) << c.name;
    EXPECT_FALSE(body.value("message").toString().trimmed().isEmpty()) << c.name;
  }
}

TEST(ProvisionHttp, GuestsCannotRunItAndUnknownFunctionsAreNotFound) {
  DevServer server;
  // Without a session the execution request itself is refused with 401.
  const QJsonObject guest = server.execute("vpn-provision", {{"action", "list_devices"}});
  EXPECT_EQ(guest.value("httpStatus").toInt(), 401);
  EXPECT_EQ(guest.value("type").toString(), "user_unauthorized");
  // An unknown function name gives 404 on the execution request, before any function runs.
  const QJsonObject missing = server.execute("no-such-function", {});
  EXPECT_EQ(missing.value("httpStatus").toInt(), 404);
  EXPECT_EQ(missing.value("type").toString(), "function_not_found");
}

TEST(ProvisionHttp, ExecutionHeadersFollowTheBackendsRules) {
  DevServer server;
  const QByteArray session = server.signIn("active@tesmir.test", "active-password");
  // Two of the names are reserved ones, written in different letter cases. The other two are not
  // valid header names, one with a space and one with a semicolon.
  for (const char* name : {"X-Appwrite-Key", "x-appwrite-user-id", "Bad Header", "Semi;colon"}) {
    // The execution body is posted straight to the executions route, so the custom headers can be
    // set.
    const QJsonObject execution{{"body", R"({"action":"list_devices"})"},
                                {"headers", QJsonObject{{name, "x"}}}};
    const HttpReply reply = server.api("POST", "/functions/vpn-provision/executions", execution,
                                       {{"X-Appwrite-Session", session}});
    EXPECT_EQ(reply.status, 400) << name;
    EXPECT_EQ(reply.json().value("type").toString(), "general_argument_invalid") << name;
  }
}

TEST(ProvisionHttp, AServerSideFailureIsAFailedExecution) {
  // A backend with a subscription but no usable server configuration.
  QTemporaryDir dir;
  // The seed has one user, one server configuration that is not active, and one active
  // subscription for that user allowing one device.
  QFile seed(dir.filePath("seed.json"));
  ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
  seed.write(R"({"users": [{"id": "u1", "email": "u1@tesmir.test", "password": "u1-password"}],
    "documents": {"vpn_configs": [{"$id": "off", "host": "127.0.0.1", "port": 1,
                                   "transport": "tcp", "security": "none", "is_active": false}],
                  "vpn_subscriptions": [{"$id": "s1", "user_id": "u1", "status": "active",
                                         "expires_in_days": 3, "max_devices": 1}]}})");
  seed.close();
  // The server is started from this seed file instead of the default data.
  DevServer server({"--reset", "--seed", seed.fileName()});
  const QByteArray session = server.signIn("u1@tesmir.test", "u1-password");
  const QJsonObject execution =
      server.execute("vpn-provision", getOrCreate("desktop-0001", "s1"), session);
  // With no active configuration the function answers 503, and the execution is marked failed,
  // unlike the refusals above, which are completed.
  EXPECT_EQ(execution.value("responseStatusCode").toInt(), 503);
  EXPECT_EQ(execution.value("status").toString(), "failed");
  EXPECT_EQ(responseBody(execution).value("code").toString(), "NO_SERVER_AVAILABLE");
}

// The seeded laptop already uses one of sub-active's two slots, so one new device fits and a
// second does not.
TEST(ProvisionHttp, DeviceLimitCountsActiveDevicesAndRevokingFreesASlot) {
  DevServer server;
  const QByteArray session = server.signIn("active@tesmir.test", "active-password");
  // sub-active allows two devices and already has "seeded-laptop-0001".
  EXPECT_TRUE(responseBody(server.execute("vpn-provision",
                                          getOrCreate("desktop-0001", "sub-active"), session))
                  .value("ok")
                  .toBool());
  // desktop-0002 would be a third active device on a two-device subscription.
  const QJsonObject full = responseBody(
      server.execute("vpn-provision", getOrCreate("desktop-0002", "sub-active"), session));
  EXPECT_EQ(full.value("code").toString(), "DEVICE_LIMIT_REACHED");

  // Revoking the seeded laptop frees its slot for desktop-0002.
  const QJsonObject revoke{
      {"action", "revoke"}, {"deviceId", "seeded-laptop-0001"}, {"subscriptionId", "sub-active"}};
  EXPECT_TRUE(responseBody(server.execute("vpn-provision", revoke, session)).value("ok").toBool());
  EXPECT_TRUE(responseBody(server.execute("vpn-provision",
                                          getOrCreate("desktop-0002", "sub-active"), session))
                  .value("ok")
                  .toBool());

  // list_devices still returns the revoked laptop, so three devices come back, of which two are
  // active.
  const QJsonArray devices =
      responseBody(server.execute("vpn-provision", {{"action", "list_devices"}}, session))
          .value("devices")
          .toArray();
  ASSERT_EQ(devices.size(), 3);
  int active = 0;
  for (const QJsonValue& d : devices) {
    const QJsonObject device = d.toObject();
    EXPECT_EQ(device.value("subscriptionId").toString(), "sub-active");
    if (device.value("isActive").toBool()) ++active;
    if (device.value("deviceId").toString() == "seeded-laptop-0001") {
      // The revoked device stays listed with status "revoked" instead of being removed.
      EXPECT_EQ(device.value("status").toString(), "revoked");
    }
  }
  EXPECT_EQ(active, 2);

  // The revoked laptop cannot come back while the subscription is full.
  EXPECT_EQ(responseBody(server.execute("vpn-provision",
                                        getOrCreate("seeded-laptop-0001", "sub-active"), session))
                .value("code")
                .toString(),
            "DEVICE_LIMIT_REACHED");
}

TEST(ProvisionHttp, ARevokedDeviceComesBackWithANewIdentity) {
  DevServer server;
  const QByteArray session = server.signIn("active@tesmir.test", "active-password");
  // The identity desktop-0001 gets before it is revoked.
  const QString before =
      responseBody(
          server.execute("vpn-provision", getOrCreate("desktop-0001", "sub-active"), session))
          .value("config")
          .toObject()
          .value("vlessUuid")
          .toString();
  server.execute(
      "vpn-provision",
      {{"action", "revoke"}, {"deviceId", "desktop-0001"}, {"subscriptionId", "sub-active"}},
      session);
  // Asking again for the same device id after revocation creates a fresh identity, not the old
  // one.
  const QString after =
      responseBody(
          server.execute("vpn-provision", getOrCreate("desktop-0001", "sub-active"), session))
          .value("config")
          .toObject()
          .value("vlessUuid")
          .toString();
  EXPECT_FALSE(after.isEmpty());
  EXPECT_NE(before, after);

  // What a VLESS server should accept now: the new identity, not the old one.
  QStringList accepted;
  // A test endpoint lists the identities a VLESS server is given to accept.
  for (const QJsonValue& client :
       server.request("GET", "/__test/vless-clients").json().value("clients").toArray()) {
    accepted.append(client.toObject().value("id").toString());
  }
  EXPECT_TRUE(accepted.contains(after));
  EXPECT_FALSE(accepted.contains(before));
  // This is the seeded laptop's identity, untouched by revoking another device.
  EXPECT_TRUE(accepted.contains("5f0c7a3e-8d21-4b6a-9c4e-2a7d1f3b9e10"));  // the seeded laptop
}

TEST(ProvisionHttp, ListsOnlyLiveSubscriptionsWithUsage) {
  DevServer server;
  const QByteArray active = server.signIn("active@tesmir.test", "active-password");
  // The active user has exactly one live subscription. totalBytes is 50 × 1024³ = 53687091200 (50
  // GiB) and usedBytes is 1024² = 1048576, the seeded mebibyte.
  const QJsonArray list =
      responseBody(
          server.execute("vpn-provision", {{"action", "list_active_subscriptions"}}, active))
          .value("subscriptions")
          .toArray();
  ASSERT_EQ(list.size(), 1);
  const QJsonObject s = list[0].toObject();
  EXPECT_EQ(s.value("id").toString(), "sub-active");
  EXPECT_EQ(s.value("status").toString(), "active");
  EXPECT_TRUE(s.value("isActive").toBool());
  EXPECT_EQ(s.value("maxDevices").toInt(), 2);
  EXPECT_EQ(s.value("totalBytes").toDouble(), 53687091200.0);
  EXPECT_EQ(s.value("usedBytes").toDouble(), 1048576.0);

  // The expired user's subscription is left out, so the list is empty.
  const QByteArray expired = server.signIn("expired@tesmir.test", "expired-password");
  EXPECT_TRUE(responseBody(server.execute("vpn-provision",
                                          {{"action", "list_active_subscriptions"}}, expired))
                  .value("subscriptions")
                  .toArray()
                  .isEmpty());
  // Time passes: the active one runs out too.
  server.request("POST", "/__test/clock", R"({"advanceSeconds": 2592000})");
  EXPECT_TRUE(responseBody(server.execute("vpn-provision",
                                          {{"action", "list_active_subscriptions"}}, active))
                  .value("subscriptions")
                  .toArray()
                  .isEmpty());
  EXPECT_EQ(responseBody(
                server.execute("vpn-provision", getOrCreate("desktop-0001", "sub-active"), active))
                .value("code")
                .toString(),
            "SUBSCRIPTION_EXPIRED");
}

TEST(ProvisionHttp, ServerCountedTrafficReachesTheDeviceAndItsSubscription) {
  DevServer server;
  const QByteArray active = server.signIn("active@tesmir.test", "active-password");
  const QString seeded = "5f0c7a3e-8d21-4b6a-9c4e-2a7d1f3b9e10";  // 1 MiB already counted
  // The report has two entries for the seeded laptop, 1000+24000 and 0+1000, which add up to 26000
  // bytes. The third entry is for an identity no device has.
  const QByteArray report =
      QJsonDocument(
          QJsonObject{
              {"usage",
               QJsonArray{
                   QJsonObject{{"vlessUuid", seeded}, {"uplink", 1000}, {"downlink", 24000}},
                   QJsonObject{{"vlessUuid", seeded}, {"uplink", 0}, {"downlink", 1000}},
                   QJsonObject{{"vlessUuid", "unknown-uuid"}, {"uplink", 5}, {"downlink", 5}}}}})
          .toJson();
  // The subscription document's own counter, which the profile reads.
  const auto storedUsed = [&] {
    // -1 stays when sub-active is not found, and the ASSERT_GE below catches that.
    double used = -1;
    const QJsonArray documents =
        server
            .api("GET", "/databases/tesmir_vpn/collections/vpn_subscriptions/documents", {},
                 {{"X-Appwrite-Session", active}})
            .json()
            .value("documents")
            .toArray();
    // The subscription documents are read through the database route with the user's session, and
    // used_bytes is taken from sub-active's.
    for (const QJsonValue& document : documents) {
      if (document.toObject().value("$id").toString() == "sub-active") {
        used = document.toObject().value("used_bytes").toDouble();
      }
    }
    return used;
  };
  const double usedBefore = storedUsed();
  ASSERT_GE(usedBefore, 0);
  const HttpReply added = server.request("POST", "/__test/device-usage", report);
  ASSERT_EQ(added.status, 200);
  // Both laptop entries together update one device, and the unknown identity is not counted.
  EXPECT_EQ(added.json().value("updated").toInt(), 1);
  // The stored counter rises by exactly the 26000 bytes reported for the known identity.
  EXPECT_EQ(storedUsed(), usedBefore + 26000.0);
  // The seeded laptop is this user's only device at this point, so it is the first listed.
  const QJsonObject device =
      responseBody(server.execute("vpn-provision", {{"action", "list_devices"}}, active))
          .value("devices")
          .toArray()[0]
          .toObject();
  // 1048576 + 26000 = 1074576 on the device, and the same total on its subscription below.
  EXPECT_EQ(device.value("usedBytes").toDouble(), 1048576.0 + 26000.0);
  const QJsonObject subscription =
      responseBody(
          server.execute("vpn-provision", {{"action", "list_active_subscriptions"}}, active))
          .value("subscriptions")
          .toArray()[0]
          .toObject();
  EXPECT_EQ(subscription.value("usedBytes").toDouble(), 1048576.0 + 26000.0);
  // A negative uplink is refused with 400.
  EXPECT_EQ(server
                .request("POST", "/__test/device-usage",
                         R"({"usage": [{"vlessUuid": "x", "uplink": -1, "downlink": 0}]})")
                .status,
            400);
}

TEST(ProvisionHttp, DeviceNamesAreCutWholeAndNeverCarryControls) {
  DevServer server;
  const QByteArray session = server.signIn("active@tesmir.test", "active-password");
  // The 200th character is a surrogate pair: it is kept whole, the rest is cut.
  const QString longName = QString(199, 'a') + QStringLiteral("\U0001F600") + "tail";
  // 199 'a's plus one emoji make 200 characters but 201 UTF-16 units. The cut keeps the surrogate
  // pair whole and drops "tail".
  const QJsonObject created = responseBody(server.execute(
      "vpn-provision", getOrCreate("desktop-0001", "sub-active", longName), session));
  ASSERT_TRUE(created.value("ok").toBool());
  EXPECT_EQ(created.value("config").toObject().value("deviceName").toString(),
            QString(199, 'a') + QStringLiteral("\U0001F600"));

  // The refused names contain a right-to-left override, NUL, a line feed, a paragraph separator,
  // the next-line control and a directional isolate.
  const QString refused[] = {QStringLiteral("PC\u202Etxt.exe"), QStringLiteral("PC") + QChar(0),
                             QStringLiteral("PC\nSMS"),         QStringLiteral("PC\u2029x"),
                             QStringLiteral("PC\u0085x"),       QStringLiteral("PC\u2066x")};
  // Each try uses a new device id, so only the name can cause the refusal.
  for (const QString& name : refused) {
    const QJsonObject reply = responseBody(
        server.execute("vpn-provision", getOrCreate("desktop-0002", "sub-active", name), session));
    EXPECT_EQ(reply.value("code").toString(), "INVALID_DEVICE_NAME") << name.toStdString();
  }
}

// What a VLESS server accepts follows the subscriptions: a device whose subscription ran out of
// time or of traffic is cut off.
struct AccessCase {
  // Used by the name generator as the test's suffix.
  const char* name;
  const char* path;  // a test endpoint moving time or traffic on
  const char* body;
};
// Each parameter moves one thing on, time or traffic, and expects the seeded laptop to drop out of
// the accepted list.
class VpnAccessTest : public ::testing::TestWithParam<AccessCase> {};

TEST_P(VpnAccessTest, EndsWithTheSubscription) {
  const QString seededLaptop = "5f0c7a3e-8d21-4b6a-9c4e-2a7d1f3b9e10";
  DevServer server;
  auto accepted = [&server] {
    QStringList ids;
    for (const QJsonValue& client :
         server.request("GET", "/__test/vless-clients").json().value("clients").toArray()) {
      ids.append(client.toObject().value("id").toString());
    }
    return ids;
  };
  // The seeded laptop is accepted before anything moves, so its absence afterwards comes from the
  // change.
  ASSERT_TRUE(accepted().contains(seededLaptop));
  ASSERT_EQ(server.request("POST", GetParam().path, GetParam().body).status, 200);
  EXPECT_FALSE(accepted().contains(seededLaptop));
}

// One case advances 2592000 seconds, which is 30 days. The other reports 53687091200 bytes of
// uplink, which on top of the seeded 1048576 passes the plan's 50 GiB. The generator names the
// cases PastItsEnd and PastItsTraffic.
INSTANTIATE_TEST_SUITE_P(
    Ends, VpnAccessTest,
    ::testing::Values(AccessCase{"PastItsEnd", "/__test/clock", R"({"advanceSeconds": 2592000})"},
                      // 50 GiB, the plan's traffic, on top of the seeded mebibyte.
                      AccessCase{"PastItsTraffic", "/__test/device-usage",
                                 R"({"usage": [{"vlessUuid": "5f0c7a3e-8d21-4b6a-9c4e-2a7d1f3b9e10",
                                  "uplink": 53687091200, "downlink": 0}]})"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FreePlanHttp, ActivatesOnceAndRenewsOnlyAfterItRanOut) {
  DevServer server;
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  const QJsonObject activate{{"action", "activate_free_plan"}, {"planId", "free-trial"}};
  // The first activation creates a subscription on the free-trial plan and is not a renewal.
  const QJsonObject first = responseBody(server.execute("vpn-provision", activate, session));
  ASSERT_TRUE(first.value("ok").toBool());
  EXPECT_FALSE(first.value("isRenewal").toBool());
  const QString id = first.value("subscriptionId").toString();
  EXPECT_EQ(first.value("subscription").toObject().value("plan_id").toString(), "free-trial");

  // A second activation while the trial is running is refused.
  const QJsonObject twice = responseBody(server.execute("vpn-provision", activate, session));
  EXPECT_EQ(twice.value("code").toString(), "FREE_PLAN_ALREADY_ACTIVE");

  // After 86401 seconds, one second past a day, activating renews the same subscription instead of
  // creating another.
  server.request("POST", "/__test/clock", R"({"advanceSeconds": 86401})");
  const QJsonObject renewed = responseBody(server.execute("vpn-provision", activate, session));
  EXPECT_TRUE(renewed.value("isRenewal").toBool());
  EXPECT_EQ(renewed.value("subscriptionId").toString(), id);

  struct Case {
    QString planId;
    const char* code;
  };
  // An empty id, a paid plan, an unknown id and retired-plan each get a code; retired-plan is
  // reported exactly like an unknown plan.
  for (const Case& c : {Case{"", "PLAN_ID_REQUIRED"}, Case{"monthly-50", "PLAN_NOT_FREE"},
                        Case{"nope", "PLAN_NOT_FOUND"}, Case{"retired-plan", "PLAN_NOT_FOUND"}}) {
    const QJsonObject reply = responseBody(server.execute(
        "vpn-provision", {{"action", "activate_free_plan"}, {"planId", c.planId}}, session));
    EXPECT_EQ(reply.value("code").toString(), c.code) << c.planId.toStdString();
  }
}

// The fixture drives the payment flow: ordering through /vpn/create.php, then the page under the
// returned payment URL and its pay and cancel routes.
class PaymentHttp : public ::testing::Test {
 protected:
  // Signs in and trades the session for a token, which create() sends in the request body rather
  // than as a header.
  QByteArray jwtFor(const QString& email, const QString& password) {
    const QByteArray session = server.signIn(email, password);
    return server.api("POST", "/account/jwts", {}, {{"X-Appwrite-Session", session}})
        .json()
        .value("jwt")
        .toString()
        .toUtf8();
  }
  HttpReply create(const QJsonObject& body) {
    return server.request(
        "POST", "/vpn/create.php", QJsonDocument(body).toJson(),
        {{"Content-Type", "application/json; charset=utf-8"}, {"Accept", "application/json"}});
  }
  // Only the path of the payment URL is used, posted with /pay appended and asking for JSON.
  HttpReply pay(const QString& paymentUrl) {
    return server.request("POST", QUrl(paymentUrl).path() + "/pay", {},
                          {{"Accept", "application/json"}});
  }
  DevServer server;
};

TEST_F(PaymentHttp, PayingGrantsTheSubscriptionOnce) {
  const QByteArray jwt = jwtFor("demo@tesmir.test", "demo-password");
  const HttpReply created =
      create({{"appwriteJwt", QString(jwt)}, {"planId", "monthly-50"}, {"amountToman", 150000}});
  ASSERT_EQ(created.status, 200) << created.body.toStdString();
  const QString url = created.json().value("paymentUrl").toString();
  const QString trackId = created.json().value("trackId").toString();
  // The payment URL is the server's address, /start/ and the track id.
  EXPECT_EQ(url, server.url() + "/start/" + trackId);
  EXPECT_FALSE(created.json().value("orderId").toString().isEmpty());

  // The payment page shows the amount ordered.
  const HttpReply page = server.request("GET", QUrl(url).path());
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.body.contains("150000"));

  const HttpReply paid = pay(url);
  ASSERT_EQ(paid.status, 200);
  const QString subscriptionId = paid.json().value("subscriptionId").toString();
  // Paying the same URL again returns the same subscription instead of creating another.
  EXPECT_EQ(pay(url).json().value("subscriptionId").toString(), subscriptionId);

  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  const QJsonArray list =
      responseBody(
          server.execute("vpn-provision", {{"action", "list_active_subscriptions"}}, session))
          .value("subscriptions")
          .toArray();
  ASSERT_EQ(list.size(), 1) << "paying twice grants once";
  EXPECT_EQ(list[0].toObject().value("id").toString(), subscriptionId);
  EXPECT_EQ(list[0].toObject().value("paymentTrackId").toString(), trackId);
  EXPECT_EQ(list[0].toObject().value("planId").toString(), "monthly-50");
}

TEST_F(PaymentHttp, RenewalAddsTimeAfterTheCurrentExpiry) {
  const QByteArray session = server.signIn("active@tesmir.test", "active-password");
  // Reads the expiry of the first listed live subscription, which for this user is sub-active.
  auto expiry = [&] {
    return responseBody(
               server.execute("vpn-provision", {{"action", "list_active_subscriptions"}}, session))
        .value("subscriptions")
        .toArray()[0]
        .toObject()
        .value("expiresAt")
        .toString();
  };
  const QDateTime before = QDateTime::fromString(expiry(), Qt::ISODateWithMs);
  const QByteArray jwt = server.api("POST", "/account/jwts", {}, {{"X-Appwrite-Session", session}})
                             .json()
                             .value("jwt")
                             .toString()
                             .toUtf8();
  // A quarterly-200 order for 390000 that renews sub-active.
  const HttpReply created = create({{"appwriteJwt", QString(jwt)},
                                    {"planId", "quarterly-200"},
                                    {"amountToman", 390000},
                                    {"renewalSubscriptionId", "sub-active"}});
  ASSERT_EQ(created.status, 200) << created.body.toStdString();
  EXPECT_EQ(
      pay(created.json().value("paymentUrl").toString()).json().value("subscriptionId").toString(),
      "sub-active");
  const QDateTime after = QDateTime::fromString(expiry(), Qt::ISODateWithMs);
  // Ninety days are added after the old expiry, not after the moment of payment.
  EXPECT_EQ(before.daysTo(after), 90);
}

TEST_F(PaymentHttp, RefusesBadTokensPlansAmountsAndForeignRenewals) {
  const QByteArray jwt = jwtFor("demo@tesmir.test", "demo-password");
  struct Case {
    const char* name;
    QJsonObject body;
    int status;
    const char* code;
  };
  // The forged token keeps all but its last two characters and ends in "xx". The amount as text is
  // refused even though its digits match the price. Renewing another user's subscription is
  // reported as not found.
  const Case cases[] = {
      {"no token", {{"planId", "monthly-50"}, {"amountToman", 150000}}, 401, "JWT_REQUIRED"},
      {"forged token",
       {{"appwriteJwt", QString(jwt).chopped(2) + "xx"},
        {"planId", "monthly-50"},
        {"amountToman", 150000}},
       401,
       "INVALID_JWT"},
      {"unknown plan",
       {{"appwriteJwt", QString(jwt)}, {"planId", "nope"}, {"amountToman", 1}},
       404,
       "PLAN_NOT_FOUND"},
      {"free plan",
       {{"appwriteJwt", QString(jwt)}, {"planId", "free-trial"}, {"amountToman", 1}},
       400,
       "PLAN_NOT_PAYABLE"},
      {"cheaper amount",
       {{"appwriteJwt", QString(jwt)}, {"planId", "monthly-50"}, {"amountToman", 1000}},
       400,
       "AMOUNT_MISMATCH"},
      {"amount as text",
       {{"appwriteJwt", QString(jwt)}, {"planId", "monthly-50"}, {"amountToman", "150000"}},
       400,
       "AMOUNT_MISMATCH"},
      {"someone else's renewal",
       {{"appwriteJwt", QString(jwt)},
        {"planId", "monthly-50"},
        {"amountToman", 150000},
        {"renewalSubscriptionId", "sub-active"}},
       404,
       "SUBSCRIPTION_NOT_FOUND"},
  };
  for (const Case& c : cases) {
    const HttpReply reply = create(c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_FALSE(reply.json().value("ok").toBool()) << c.name;
    EXPECT_EQ(reply.json().value("code").toString(), c.code) << c.name;
  }
  // A body that is not JSON, sent without headers, gives INVALID_REQUEST.
  const HttpReply notJson = server.request("POST", "/vpn/create.php", "{{{");
  EXPECT_EQ(notJson.status, 400);
  EXPECT_EQ(notJson.json().value("code").toString(), "INVALID_REQUEST");
}

TEST_F(PaymentHttp, APaymentLeftUnpaidForHalfAnHourRunsOut) {
  const QByteArray jwt = jwtFor("demo@tesmir.test", "demo-password");
  const QJsonObject order{
      {"appwriteJwt", QString(jwt)}, {"planId", "monthly-50"}, {"amountToman", 150000}};
  const QString late = create(order).json().value("paymentUrl").toString();
  // After 1800 seconds, a full half hour, paying is refused with 409, and the payment's status
  // reads "expired".
  server.request("POST", "/__test/clock", R"({"advanceSeconds": 1800})");
  const HttpReply refused = pay(late);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.json().value("code").toString(), "PAYMENT_EXPIRED");
  EXPECT_EQ(server.request("GET", QUrl(late).path(), {}, {{"Accept", "application/json"}})
                .json()
                .value("status")
                .toString(),
            "expired");
  // One paid within its half hour still goes through (with a fresh token: they last 15 min).
  QJsonObject again = order;
  // The demo token was issued 1800 seconds earlier, so the second order gets a fresh token from
  // another account.
  again["appwriteJwt"] = QString(jwtFor("active@tesmir.test", "active-password"));
  const QString prompt = create(again).json().value("paymentUrl").toString();
  // After 1799 seconds, one under the half hour, the payment still goes through.
  server.request("POST", "/__test/clock", R"({"advanceSeconds": 1799})");
  EXPECT_EQ(pay(prompt).json().value("status").toString(), "paid");
}

TEST_F(PaymentHttp, AFreeTrialRenewedByPaymentCannotBeClaimedAgainAtOnce) {
  const QByteArray session = server.signIn("demo@tesmir.test", "demo-password");
  const QJsonObject activate{{"action", "activate_free_plan"}, {"planId", "free-trial"}};
  const QString trial = responseBody(server.execute("vpn-provision", activate, session))
                            .value("subscriptionId")
                            .toString();
  ASSERT_FALSE(trial.isEmpty());
  const QByteArray jwt = server.api("POST", "/account/jwts", {}, {{"X-Appwrite-Session", session}})
                             .json()
                             .value("jwt")
                             .toString()
                             .toUtf8();
  // This payment renews the trial subscription itself, not a new one.
  const QString url = create({{"appwriteJwt", QString(jwt)},
                              {"planId", "monthly-50"},
                              {"amountToman", 150000},
                              {"renewalSubscriptionId", trial}})
                          .json()
                          .value("paymentUrl")
                          .toString();
  ASSERT_EQ(pay(url).json().value("subscriptionId").toString(), trial);
  // After the paid renewal the trial subscription is live, so claiming the free plan again is
  // refused.
  EXPECT_EQ(
      responseBody(server.execute("vpn-provision", activate, session)).value("code").toString(),
      "FREE_PLAN_ALREADY_ACTIVE");
}

TEST_F(PaymentHttp, ACancelledPaymentCannotBePaid) {
  const QByteArray jwt = jwtFor("demo@tesmir.test", "demo-password");
  const QString url =
      create({{"appwriteJwt", QString(jwt)}, {"planId", "monthly-50"}, {"amountToman", 150000}})
          .json()
          .value("paymentUrl")
          .toString();
  // Cancelling through the payment page marks the payment "cancelled".
  EXPECT_EQ(
      server.request("POST", QUrl(url).path() + "/cancel", {}, {{"Accept", "application/json"}})
          .json()
          .value("status")
          .toString(),
      "cancelled");
  // A cancelled payment is refused with 409, the same status as an expired one.
  EXPECT_EQ(pay(url).status, 409);
  // An unknown track id has no payment page.
  EXPECT_EQ(server.request("GET", "/start/000000").status, 404);
}

}  // namespace
}  // namespace devserver::testing
