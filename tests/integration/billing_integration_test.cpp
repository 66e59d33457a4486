// VpnBillingRepository and VpnPlanService against the devserver: the current subscription with
// its usage, plans, free-plan activation, payments and the payment endpoint's refusals.

#include <QTcpServer>
#include <QTimer>

#include "backend/backend_error.h"
#include "backend_fixture.h"
#include "services/vpn_billing_repository.h"
#include "services/vpn_plan_service.h"
#include "services/vpn_provision_repository.h"

namespace tesmir::testing {
namespace {

// Each call builds a new repository on the fixture's client. The payment base URL comes from the
// client settings, which DevServerProcess::settings points at the devserver.
class BillingTest : public BackendTest {
 protected:
  std::unique_ptr<VpnBillingRepository> billing() {
    return std::make_unique<VpnBillingRepository>(backend->account(), backend->databases(),
                                                  backend->client().settings().paymentBaseUrl());
  }
};

TEST_F(BillingTest, ActiveSubscriptionTakesItsUsageFromTheDeviceRecords) {
  signIn("active@tesmir.test", "active-password");
  const auto subscription = runTask(billing()->getActiveSubscription());
  ASSERT_TRUE(subscription.has_value());
  EXPECT_EQ(subscription->id, "sub-active");
  EXPECT_EQ(subscription->planId, "monthly-50");
  // 50 × 1024³ bytes, that is 50 GiB.
  EXPECT_EQ(subscription->trafficLimitBytes, 53687091200);
  // The record says 0; the one seeded device has used 1 MiB.
  EXPECT_EQ(subscription->usedBytes, 1048576);
  EXPECT_FALSE(subscription->isExpired());
  EXPECT_EQ(subscription->paymentTrackId, "100000000001");
}

TEST_F(BillingTest, AnExpiredSubscriptionIsNotTheActiveOne) {
  signIn("expired@tesmir.test", "expired-password");
  // An expired subscription gives an empty optional rather than an error.
  EXPECT_FALSE(runTask(billing()->getActiveSubscription()).has_value());
}

// There is no signIn here, so the backend's 401 comes back as a VpnBillingException whose code
// carries the status.
TEST_F(BillingTest, WithoutASessionTheQueryFailsWithTheBackendCode) {
  const auto error = runTaskExpecting<VpnBillingException>(billing()->getActiveSubscription());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "APPWRITE_ERROR_401");
  EXPECT_EQ(error->statusCode(), 401);
}

TEST_F(BillingTest, PaymentOpensAGatewayPageAndPayingCreatesTheSubscription) {
  signIn("demo@tesmir.test", "demo-password");
  // Kept in a local because billing() builds a new repository on each call.
  auto repository = billing();
  EXPECT_FALSE(runTask(repository->getActiveSubscription()).has_value());

  const VpnBillingSession session =
      runTask(repository->createPaymentForCurrentUser(150000, " monthly-50 "));
  const QString url = QString::fromStdString(session.paymentUrl);
  ASSERT_TRUE(url.startsWith(server->baseUrl() + "/start/")) << session.paymentUrl;

  // The user pays on the gateway page; the next load shows the subscription.
  const QString trackId = url.section('/', -1);
  // Posts to the devserver's pay route for that track, as the user's payment on the gateway page
  // would.
  const Json paid = server->postJson("/start/" + trackId + "/pay", Json::object());
  EXPECT_EQ(paid.value("status", ""), "paid");
  const auto subscription = runTask(repository->getActiveSubscription());
  ASSERT_TRUE(subscription.has_value());
  EXPECT_EQ(subscription->planId, "monthly-50");
  EXPECT_EQ(subscription->paymentTrackId, trackId.toStdString());

  // A renewal of that subscription is accepted too.
  const VpnBillingSession renewal =
      runTask(repository->createPaymentForCurrentUser(150000, "monthly-50", subscription->id));
  EXPECT_FALSE(renewal.paymentUrl.empty());
}

// One refused payment: the arguments sent, plus the code and HTTP status the endpoint must answer
// with. A null renewalId means no renewal.
struct PaymentRefusalCase {
  std::int64_t amount;
  const char* planId;
  const char* renewalId;
  const char* code;
  int status;
};
// Names each instance after its expected code in gtest output.
void PrintTo(const PaymentRefusalCase& c, std::ostream* os) { *os << c.code; }

class PaymentRefusalTest : public BillingTest,
                           public ::testing::WithParamInterface<PaymentRefusalCase> {};

TEST_P(PaymentRefusalTest, CarriesTheEndpointsCode) {
  // The user is signed in, so each refusal comes from the endpoint's own checks and not from a
  // missing session.
  signIn("active@tesmir.test", "active-password");
  const PaymentRefusalCase& c = GetParam();
  std::optional<std::string> renewal;
  // A nullptr renewalId leaves the optional empty.
  if (c.renewalId != nullptr) renewal = c.renewalId;
  const auto error = runTaskExpecting<VpnBillingException>(
      billing()->createPaymentForCurrentUser(c.amount, c.planId, renewal));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), c.code);
  EXPECT_EQ(error->statusCode(), c.status);
  EXPECT_FALSE(error->message().empty());
  // displayText joins the code and the message with a colon and a space, e.g. AMOUNT_MISMATCH:
  // <message>.
  EXPECT_EQ(error->displayText(), std::string(c.code) + ": " + error->message());
}

// 1000 does not match monthly-50's price of 150000. free-trial exists but cannot be paid for.
// sub-expired is renewed here by the active user, which gives SUBSCRIPTION_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaymentRefusalTest,
    ::testing::Values(PaymentRefusalCase{1000, "monthly-50", nullptr, "AMOUNT_MISMATCH", 400},
                      PaymentRefusalCase{1000, "no-such-plan", nullptr, "PLAN_NOT_FOUND", 404},
                      PaymentRefusalCase{1000, "free-trial", nullptr, "PLAN_NOT_PAYABLE", 400},
                      PaymentRefusalCase{150000, "monthly-50", "sub-expired",
                                         "SUBSCRIPTION_NOT_FOUND", 404}));

TEST_F(BillingTest, AForgedTokenIsRefusedByTheEndpoint) {
  // createPayment takes the token as an argument, so no sign-in is needed; the endpoint refuses
  // the made-up token with INVALID_JWT and 401.
  const auto error = runTaskExpecting<VpnBillingException>(
      billing()->createPayment(150000, "eyJhbGciOiJIUzI1NiJ9.e30.forged", "monthly-50", {}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "INVALID_JWT");
  EXPECT_EQ(error->statusCode(), 401);
}

// One argument that createPayment must refuse before sending anything: the values passed and the
// argument name the error must cite.
struct PaymentArgumentCase {
  std::int64_t amount;
  const char* jwt;
  const char* planId;
  const char* argument;
};
void PrintTo(const PaymentArgumentCase& c, std::ostream* os) { *os << c.argument; }

class PaymentArgumentTest : public BillingTest,
                            public ::testing::WithParamInterface<PaymentArgumentCase> {};

// There is no session, so a request would fail differently; these errors must come from checking
// the arguments.
TEST_P(PaymentArgumentTest, IsCheckedBeforeAnyRequest) {
  const PaymentArgumentCase& c = GetParam();
  const auto error = runTaskExpecting<ArgumentError>(
      billing()->createPayment(c.amount, c.jwt, c.planId, std::nullopt));
  ASSERT_TRUE(error);
  // The display text names the refused argument: Invalid argument (<name>): <message>: "<value>"
  EXPECT_EQ(error->displayText().rfind("Invalid argument (" + std::string(c.argument) + "): ", 0),
            0u)
      << error->displayText();
}

// A whitespace-only jwt and a whitespace-only planId are refused. An amount of 0 is refused, and
// so is a negative one such as -5; both name amountToman.
INSTANTIATE_TEST_SUITE_P(Cases, PaymentArgumentTest,
                         ::testing::Values(PaymentArgumentCase{100, "  ", "p", "appwriteJwt"},
                                           PaymentArgumentCase{100, "jwt", " ", "planId"},
                                           PaymentArgumentCase{0, "jwt", "p", "amountToman"},
                                           PaymentArgumentCase{-5, "jwt", "p", "amountToman"}));

TEST(PaymentTransportTest, AnUnreachableEndpointIsAPaymentRequestFailure) {
  // Listening on port 0 gets a free port from the OS. Closing the server right after leaves
  // nothing listening there, so the connect is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  // Default settings are enough here, because the repository is given its payment URL explicitly.
  AppwriteConfig backend(BackendSettings{}, std::make_shared<MemoryCredentialStore>());
  VpnBillingRepository repository(backend.account(), backend.databases(),
                                  QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
  const auto error = runTaskExpecting<VpnBillingException>(
      repository.createPayment(100, "jwt", "plan", std::nullopt));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "PAYMENT_REQUEST_FAILED");
  EXPECT_NE(error->message().find("Connection refused"), std::string::npos) << error->message();

  // After dispose the repository has no HTTP client left.
  repository.dispose();
  // A call after dispose still fails with the same transport code.
  const auto disposed = runTaskExpecting<VpnBillingException>(
      repository.createPayment(100, "jwt", "plan", std::nullopt));
  ASSERT_TRUE(disposed);
  EXPECT_EQ(disposed->code(), "PAYMENT_REQUEST_FAILED");
}

TEST(PaymentTransportTest, DisposingEndsAPaymentStillOnItsWay) {
  // This listener never answers, so the payment request stays pending until dispose ends it.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  AppwriteConfig backend(BackendSettings{}, std::make_shared<MemoryCredentialStore>());
  VpnBillingRepository repository(
      backend.account(), backend.databases(),
      QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
  // The page closes while the endpoint has not answered yet.
  QTimer::singleShot(100, [&repository] { repository.dispose(); });
  const auto error = runTaskExpecting<VpnBillingException>(
      repository.createPayment(100, "jwt", "plan", std::nullopt));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "PAYMENT_REQUEST_FAILED");
}

TEST_F(BillingTest, ThePlainHttpPaymentEndpointMustBeLoopback) {
  VpnBillingRepository repository(backend->account(), backend->databases(),
                                  QUrl(QStringLiteral("http://192.0.2.1")));
  const auto error = runTaskExpecting<VpnBillingException>(
      repository.createPayment(100, "jwt", "plan", std::nullopt));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "PAYMENT_REQUEST_FAILED");
}

using PlanTest = BackendTest;

TEST_F(PlanTest, ReadsTheActivePlansInTheirOrder) {
  VpnPlanService plans(backend->databases(), backend->functions());
  const std::vector<VpnPlan> active = runTask(plans.getActivePlans());
  // The devserver returns three active plans in this order. Index 1 is the 150000-toman
  // recommended plan.
  ASSERT_EQ(active.size(), 3u);
  EXPECT_EQ(active[0].id, "free-trial");
  EXPECT_EQ(active[1].id, "monthly-50");
  EXPECT_EQ(active[2].id, "quarterly-200");
  EXPECT_EQ(active[1].priceToman, 150000);
  EXPECT_EQ(active[1].discountPercent(), 25);
  EXPECT_TRUE(active[1].isRecommended);
  EXPECT_EQ(active[0].durationLabel(), "۱ روزه (تست)");
  EXPECT_EQ(active[2].icon(), PlanIcon::kPremium);
}

TEST_F(PlanTest, ActivatesTheFreePlanOnceThenRefusesUntilItRunsOut) {
  signIn("demo@tesmir.test", "demo-password");
  VpnPlanService plans(backend->databases(), backend->functions());
  // The padded id is accepted. A first activation is not a renewal, and it returns both the
  // subscription id and the subscription itself.
  const FreePlanActivationResult result = runTask(plans.activateFreePlan(" free-trial "));
  EXPECT_FALSE(result.isRenewal);
  EXPECT_FALSE(result.message.empty());
  ASSERT_TRUE(result.subscriptionId.has_value());
  ASSERT_TRUE(result.subscription.has_value());

  // The second activation is refused with the server's message, shown as it is.
  const auto again = runTaskExpecting<VpnPlanException>(plans.activateFreePlan("free-trial"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->displayText(), "پلن هدیه شما هنوز فعال است.");
  // errorMessage on the exception gives the same text as displayText.
  EXPECT_EQ(VpnPlanService::errorMessage(*again), again->displayText());

  // The new subscription is this user's live one.
  VpnProvisionRepository provision(backend->account(), backend->functions());
  const auto live = runTask(provision.getActiveSubscriptions());
  ASSERT_EQ(live.size(), 1u);
  // The activation's subscription is the only live one the provision repository lists for this
  // user.
  EXPECT_EQ(live.front().id, *result.subscriptionId);
}

TEST_F(PlanTest, RefusalsAndGuestsGetPersianMessages) {
  VpnPlanService plans(backend->databases(), backend->functions());
  // A whitespace-only plan id is refused with VpnPlanException too, while no one is signed in.
  EXPECT_THROW(runTask(plans.activateFreePlan("   ")), VpnPlanException);
  const auto guest = runTaskExpecting<VpnPlanException>(plans.activateFreePlan("free-trial"));
  ASSERT_TRUE(guest);
  EXPECT_EQ(guest->displayText(), "برای مشاهده یا فعال‌سازی پلن‌ها ابتدا وارد حساب کاربری شوید.");

  signIn("demo@tesmir.test", "demo-password");
  // After signing in, a paid plan is refused by the free-activation path.
  const auto notFree = runTaskExpecting<VpnPlanException>(plans.activateFreePlan("monthly-50"));
  ASSERT_TRUE(notFree);
  EXPECT_EQ(notFree->displayText(), "این پلن رایگان نیست.");
}

}  // namespace
}  // namespace tesmir::testing
