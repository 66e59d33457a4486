// One client flooding what costs the server (SMS, device records, pending payments, password
// hashing) is stopped at a limit, and the server keeps serving everyone else.

#include "devserver_harness.h"

#include <QJsonDocument>

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace devserver::testing {
namespace {

// One attempt of a flood: "" when it went through, else the refusal's code.
using Attempt = std::function<QString(int)>;

// One flood: how many attempts pass, the code of the first refusal, and a setup function. The
// setup signs in or prepares state, then returns the attempt closure.
struct FloodCase {
  const char* name;
  int allowed;  // attempts that go through before the first refusal
  const char* refusal;
  std::function<Attempt(DevServer&)> prepare;
};

// A reply counts as accepted when "ok" or "success" is true. Any other reply gives its "code", or
// "(no code)" when it has none, so a refusal without a code never reads as acceptance.
QString codeOf(const QJsonObject& reply) {
  return reply.value("ok").toBool() || reply.value("success").toBool()
             ? QString()
             : reply.value("code").toString(QStringLiteral("(no code)"));
}

class FloodTest : public ::testing::TestWithParam<FloodCase> {};

TEST_P(FloodTest, StopsAtItsLimitAndOthersAreStillServed) {
  const FloodCase& c = GetParam();
  DevServer server;
  const Attempt attempt = c.prepare(server);
  for (int i = 0; i < c.allowed; ++i) {
    ASSERT_EQ(attempt(i), QString()) << "attempt " << i;
  }
  // The attempt numbered `allowed` is the first that must be refused. A plain plan list afterwards
  // must still answer 200, showing the server keeps serving.
  EXPECT_EQ(attempt(c.allowed), QString::fromLatin1(c.refusal));
  EXPECT_EQ(server.api("GET", "/databases/tesmir_vpn/collections/vpn_plans/documents").status, 200);
}

Attempt smsToManyNumbers(DevServer& server) {
  return [&server](int i) {
    // Each attempt uses a new number, 0935 followed by i padded to seven digits. The limit reached
    // is therefore not any single number's.
    const QString phone = QStringLiteral("0935%1").arg(i, 7, 10, QLatin1Char('0'));
    return codeOf(
        responseBody(server.execute("send-otp", {{"phone", phone}, {"purpose", "register"}})));
  };
}

Attempt churnDevices(DevServer& server) {
  const QByteArray session = server.signIn("active@tesmir.test", "active-password");
  return [&server, session](int i) {
    const QString device = QStringLiteral("churn-device-%1").arg(i);
    const QString code = codeOf(responseBody(server.execute(
        "vpn-provision",
        {{"action", "get_or_create"}, {"deviceId", device}, {"subscriptionId", "sub-active"}},
        session)));
    // The device is revoked right after it is created, so the count of devices stays low while
    // changes pile up. The revoke's own answer is not checked.
    server.execute("vpn-provision",
                   {{"action", "revoke"}, {"deviceId", device}, {"subscriptionId", "sub-active"}},
                   session);
    return code;
  };
}

Attempt pendingPayments(DevServer& server) {
  const QByteArray session = server.signIn("active@tesmir.test", "active-password");
  const QString jwt = server.api("POST", "/account/jwts", {}, {{"X-Appwrite-Session", session}})
                          .json()
                          .value("jwt")
                          .toString();
  // Every call opens another payment for the same plan and amount with the same token, and none of
  // them is completed.
  return [&server, jwt](int) {
    const QJsonObject body{{"appwriteJwt", jwt}, {"planId", "monthly-50"}, {"amountToman", 150000}};
    return codeOf(server.request("POST", "/vpn/create.php", QJsonDocument(body).toJson()).json());
  };
}

Attempt signInsWithFreshAddresses(DevServer& server) {
  return [&server](int i) {
    const HttpReply reply = server.api(
        "POST", "/account/sessions/email",
        {{"email", QStringLiteral("fresh-%1@tesmir.test").arg(i)}, {"password", "password-1"}});
    // A 401 for an address that has no account counts as passing. Any other status gives the error
    // type, which the refusal is matched on.
    return reply.status == 401 ? QString() : reply.json().value("type").toString();
  };
}

INSTANTIATE_TEST_SUITE_P(
    Floods, FloodTest,
    ::testing::Values(FloodCase{"SmsToManyNumbers", 20, "OTP_LIMIT_REACHED", smsToManyNumbers},
                      FloodCase{"DeviceChurn", 20, "DEVICE_CHANGES_TOO_FREQUENT", churnDevices},
                      FloodCase{"PendingPayments", 10, "TOO_MANY_PENDING_PAYMENTS",
                                pendingPayments},
                      FloodCase{"SignInsWithFreshAddresses", 60, "general_rate_limit_exceeded",
                                signInsWithFreshAddresses}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FloodTest, PendingPaymentsThatRanOutMakeRoom) {
  DevServer server;
  const Attempt pay = pendingPayments(server);
  // Ten pending payments fill the limit, so the eleventh is refused.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(pay(i), QString());
  ASSERT_EQ(pay(10), "TOO_MANY_PENDING_PAYMENTS");
  // Thirty minutes later the pending ones have run out (and so has the token: a fresh one).
  ASSERT_EQ(server.request("POST", "/__test/clock", R"({"advanceSeconds": 1801})").status, 200);
  // A new closure signs in again and gets a fresh token; the index it is given is not used.
  EXPECT_EQ(pendingPayments(server)(11), QString());
}

}  // namespace
}  // namespace devserver::testing
