// A page that closes while its request runs drops its services at once. Each case starts an
// operation on a service owned only by a std::shared_ptr, drops that owner while the first
// request waits on the server, then lets the server answer: the operation must end normally
// without touching the destroyed service (the asan preset turns any such touch into a failure).

#include <QUrlQuery>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "backend/appwrite_config.h"
#include "backend/testing/memory_credential_store.h"
#include "backend/testing/scripted_http_server.h"
#include "backend/testing/task_runner.h"
#include "services/auth_service.h"
#include "services/otp_service.h"
#include "services/profile_service.h"
#include "services/vpn_billing_repository.h"
#include "services/vpn_config_service.h"
#include "services/vpn_configs_service.h"
#include "services/vpn_devices_repository.h"
#include "services/vpn_plan_service.h"
#include "services/vpn_provision_repository.h"

namespace tesmir {
namespace {

using testing::ScriptedHttpServer;

const QByteArray kProject = "tesmir";

// Wraps a function's JSON reply as a completed execution with status 200. The inner reply is
// stored as a string under responseBody, not as nested JSON.
QByteArray execution(const QByteArray& responseBody) {
  Json reply = Json::object();
  reply["$id"] = "e1";
  reply["status"] = "completed";
  reply["responseStatusCode"] = 200;
  reply["responseBody"] = responseBody.toStdString();
  return QByteArray::fromStdString(reply.dump());
}

// What a healthy backend answers, enough for every operation below to succeed.
ScriptedHttpServer::Answer backendAnswer(const ScriptedHttpServer::Request& request) {
  // The query string is cut off so routing matches on the path alone: /v1/account?x=1 routes as
  // /v1/account.
  const QByteArray path = request.target.split('?').value(0);
  const auto json = [](QByteArray body, int status = 200) {
    return ScriptedHttpServer::Answer{
        status, std::move(body), {{"Content-Type", "application/json"}}};
  };
  if (path == "/v1/account/sessions/email") {
    ScriptedHttpServer::Answer answer = json(R"({"$id":"s1","userId":"u1"})", 201);
    // The session is also handed back in a fallback cookie header, keyed by the project id set in
    // kProject.
    answer.headers.emplaceBack("X-Fallback-Cookies", R"({"a_session_tesmir":"secret"})");
    return answer;
  }
  if (path == "/v1/account/sessions/current") return {204, {}, {}};
  if (path == "/v1/account") return json(R"({"$id":"u1","name":"Nima","email":"a@b.test"})");
  if (path == "/v1/account/jwts") return json(R"({"jwt":"token"})", 201);
  // Must come before the generic /documents rule, which answers every other collection with an
  // empty list. The one subscription has status active and an expiry far in the future.
  if (path.endsWith("/vpn_subscriptions/documents")) {
    return json(
        R"({"total":1,"documents":[{"$id":"sub1","$createdAt":"2026-01-01T00:00:00.000+00:00",
      "user_id":"u1","status":"active","plan_id":"p1","started_at":"2026-01-01T00:00:00.000+00:00",
      "expires_at":"2099-01-01T00:00:00.000+00:00","max_devices":2,"used_bytes":0}]})");
  }
  if (path.endsWith("/documents")) return json(R"({"total":0,"documents":[]})");
  if (path == "/v1/functions/vpn-provision/executions") {
    // The execution request carries the function's input as a JSON string under body, so it is
    // parsed twice to reach action.
    const Json call =
        Json::parse(Json::parse(request.body.toStdString())["body"].get<std::string>());
    const std::string action = call["action"].get<std::string>();
    if (action == "get_or_create") {
      return json(execution(R"({"ok":true,"config":{"uri":"vless://x@h:1"}})"), 201);
    }
    if (action == "list_devices") return json(execution(R"({"ok":true,"devices":[]})"), 201);
    if (action == "activate_free_plan") return json(execution(R"({"ok":true})"), 201);
    // Any other action gets an empty subscriptions list.
    return json(execution(R"({"ok":true,"subscriptions":[]})"), 201);
  }
  // Every other function, such as the verification-code one, gets a success reply.
  if (path.startsWith("/v1/functions/")) {
    return json(execution(R"({"success":true,"verificationTicket":"t","userId":"u1"})"), 201);
  }
  // The payment endpoint sits outside /v1 at the server root, which is why Backend carries its own
  // paymentBaseUrl.
  if (path == "/vpn/create.php") {
    return json(R"({"ok":true,"paymentUrl":"https://gateway.zibal.ir/start/1","trackId":"1"})");
  }
  // Unknown paths get a 404 in the backend's error shape.
  return json(R"({"message":"not found","code":404,"type":"general_route_not_found"})", 404);
}

struct Outcome {
  // Set only after the task has finished, whether it threw or not; the test waits on this flag.
  bool ended = false;
  std::string error;  // empty when the operation succeeded
};

// Drives one operation without owning the service it runs on.
template <typename T>
QCoro::Task<void> finish(QCoro::Task<T> task, Outcome* outcome) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    // errorText gives the string in which a case's expected fragment is searched.
    outcome->error = errorText(error);
  }
  outcome->ended = true;
}

struct Backend {
  // A reference, because the test owns the config and it outlives every case.
  AppwriteConfig& config;
  QUrl paymentBaseUrl;
};

struct Case {
  const char* name;
  // Creates the service into `owner` and starts the operation on it.
  std::function<QCoro::Task<void>(Backend&, std::shared_ptr<void>& owner, Outcome* outcome)> start;
  // What the late operation ends with: nothing (success), or part of its error.
  const char* error = "";
};

template <typename Service, typename Call>
auto operation(std::function<std::shared_ptr<Service>(Backend&)> make, Call call) {
  return [make, call](Backend& backend, std::shared_ptr<void>& owner, Outcome* outcome) {
    std::shared_ptr<Service> service = make(backend);
    // owner receives a copy as shared_ptr<void>, and the local service dies when the lambda
    // returns, so owner is the only reference kept here and resetting it destroys the service.
    owner = service;
    // QCoro tasks run until their first suspension, so the request is already on its way when this
    // returns, before anyone awaits the task.
    return finish(call(*service), outcome);
  };
}

// Used by the provision cases and by VpnConfigsService, which gets its own fresh repository.
std::shared_ptr<VpnProvisionRepository> provision(Backend& b) {
  return std::make_shared<VpnProvisionRepository>(b.config.account(), b.config.functions());
}
std::shared_ptr<VpnBillingRepository> billing(Backend& b) {
  return std::make_shared<VpnBillingRepository>(b.config.account(), b.config.databases(),
                                                b.paymentBaseUrl);
}

// One case per service operation. Only the payment case expects an error; every other late answer
// must still reach its caller.
const Case kCases[] = {
    {"login", operation<AuthService>(
                  [](Backend& b) { return std::make_shared<AuthService>(b.config.account()); },
                  [](AuthService& s) { return s.login("a@b.test", "password1"); })},
    {"isAuthenticated",
     operation<AuthService>(
         [](Backend& b) { return std::make_shared<AuthService>(b.config.account()); },
         [](AuthService& s) { return s.isAuthenticated(); })},
    {"fetchUserProfile", operation<ProfileService>(
                             [](Backend& b) {
                               return std::make_shared<ProfileService>(b.config.account(),
                                                                       b.config.databases());
                             },
                             [](ProfileService& s) { return s.fetchUserProfile(); })},
    {"logout", operation<ProfileService>(
                   [](Backend& b) {
                     return std::make_shared<ProfileService>(b.config.account(),
                                                             b.config.databases());
                   },
                   [](ProfileService& s) { return s.logout(); })},
    {"getActiveSubscription",
     operation<VpnBillingRepository>(
         billing, [](VpnBillingRepository& s) { return s.getActiveSubscription(); })},
    {"createPaymentForCurrentUser",
     operation<VpnBillingRepository>(
         billing,
         [](VpnBillingRepository& s) { return s.createPaymentForCurrentUser(150000, "p1"); }),
     // A repository that is gone has closed its HTTP client.
     "The billing repository is disposed"},
    {"getDevicesBySubscriptionId",
     operation<VpnDevicesRepository>(
         [](Backend& b) {
           return std::make_shared<VpnDevicesRepository>(b.config.account(), b.config.functions());
         },
         [](VpnDevicesRepository& s) { return s.getDevicesBySubscriptionId("sub1"); })},
    {"getOrCreateDevice", operation<VpnProvisionRepository>(provision,
                                                            [](VpnProvisionRepository& s) {
                                                              return s.getOrCreateDevice(
                                                                  "device-0001", "PC", "sub1");
                                                            })},
    {"revokeDevice", operation<VpnProvisionRepository>(provision,
                                                       [](VpnProvisionRepository& s) {
                                                         return s.revokeDevice("device-0001",
                                                                               "sub1");
                                                       })},
    {"configsActiveSubscriptions",
     operation<VpnConfigsService>(
         [](Backend& b) {
           return std::make_shared<VpnConfigsService>(provision(b), b.config.databases());
         },
         [](VpnConfigsService& s) { return s.getActiveSubscriptions(); })},
    {"planTitles", operation<VpnConfigsService>(
                       [](Backend& b) {
                         return std::make_shared<VpnConfigsService>(provision(b),
                                                                    b.config.databases());
                       },
                       [](VpnConfigsService& s) { return s.getPlanTitles(); })},
    {"primaryConfig",
     operation<VpnConfigService>(
         [](Backend& b) { return std::make_shared<VpnConfigService>(b.config.databases()); },
         [](VpnConfigService& s) { return s.getPrimaryConfig(); })},
    {"activePlans", operation<VpnPlanService>(
                        [](Backend& b) {
                          return std::make_shared<VpnPlanService>(b.config.databases(),
                                                                  b.config.functions());
                        },
                        [](VpnPlanService& s) { return s.getActivePlans(); })},
    {"activateFreePlan", operation<VpnPlanService>(
                             [](Backend& b) {
                               return std::make_shared<VpnPlanService>(b.config.databases(),
                                                                       b.config.functions());
                             },
                             [](VpnPlanService& s) { return s.activateFreePlan("free-trial"); })},
    {"verifyOtp",
     operation<OtpService>(
         [](Backend& b) { return std::make_shared<OtpService>(b.config.functions()); },
         [](OtpService& s) { return s.verifyOtp("123456", "09120000001", "register"); })},
};

class LateResultTest : public ::testing::TestWithParam<Case> {};

TEST_P(LateResultTest, AnOwnerDroppedMidRequestIsNeverTouchedAgain) {
  ScriptedHttpServer server(backendAnswer);
  ASSERT_TRUE(server.listen());
  BackendSettings settings;
  settings.endpoint = server.url() + "/v1";
  settings.projectId = QString::fromLatin1(kProject);
  AppwriteConfig config(settings, std::make_shared<testing::MemoryCredentialStore>());
  Backend backend{config, QUrl(server.url())};

  // The server keeps requests unanswered until release, so the owner can be dropped while the
  // first request is still pending.
  server.hold();
  std::shared_ptr<void> owner;
  Outcome outcome;
  QCoro::Task<void> task = GetParam().start(backend, owner, &outcome);
  // Waits until the first request has reached the server, which is the moment the owner is
  // dropped.
  ASSERT_TRUE(server.waitForRequests(1));
  owner.reset();  // the page closes
  server.release();
  // Spins the event loop until the operation has ended. A timeout here means the operation never
  // finished once its service was gone.
  ASSERT_TRUE(ScriptedHttpServer::runUntil([&] { return outcome.ended; }));
  // An empty expected fragment means success. Otherwise the fragment only needs to appear
  // somewhere in the error text.
  if (*GetParam().error == '\0') {
    EXPECT_EQ(outcome.error, "") << "the late answer still reaches its caller";
  } else {
    EXPECT_NE(outcome.error.find(GetParam().error), std::string::npos) << outcome.error;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryService, LateResultTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Disposing the billing repository (or destroying it) ends a payment still on its way, but the
// caller hears of it only after dispose() has returned: a page that disposes from its destructor
// must not be resumed inside it.
TEST(BillingDisposeTest, APaymentOnItsWayEndsAfterDisposeReturns) {
  // Runs the same scenario twice, once through dispose and once through destruction, and each must
  // end the pending payment the same way.
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "disposed");
    ScriptedHttpServer server(backendAnswer);
    ASSERT_TRUE(server.listen());
    BackendSettings settings;
    settings.endpoint = server.url() + "/v1";
    AppwriteConfig config(settings, std::make_shared<testing::MemoryCredentialStore>());
    auto repository = std::make_unique<VpnBillingRepository>(config.account(), config.databases(),
                                                             QUrl(server.url()));

    server.hold();
    bool disposeReturned = false;
    bool resumedInsideDispose = false;
    std::optional<std::string> code;
    auto pay = [&]() -> QCoro::Task<void> {
      try {
        co_await repository->createPayment(150000, "jwt", "p1", std::nullopt);
      } catch (const VpnBillingException& error) {
        code = error.code();
      }
      // Records, on resuming, whether dispose or the destructor had already returned.
      resumedInsideDispose = !disposeReturned;
    };
    QCoro::Task<void> task = pay();
    ASSERT_TRUE(server.waitForRequests(1));
    if (destroy) {
      repository.reset();
    } else {
      repository->dispose();
    }
    // Set as soon as the call returns, so a coroutine resumed synchronously inside it would still
    // see false.
    disposeReturned = true;
    ASSERT_TRUE(ScriptedHttpServer::runUntil([&] { return code.has_value(); }));
    // Ending the payment early surfaces as PAYMENT_REQUEST_FAILED, in both the disposed and the
    // destroyed run.
    EXPECT_EQ(code, "PAYMENT_REQUEST_FAILED");
    EXPECT_FALSE(resumedInsideDispose);
  }
}

}  // namespace
}  // namespace tesmir
