// AuthService and ProfileService.logout against the devserver: sign-in, the mapped failures, the
// session kept between runs in the credential store, and sign-out.

#include <QTcpServer>

#include "backend/backend_error.h"
#include "backend_fixture.h"
#include "services/auth_service.h"
#include "services/profile_service.h"

namespace tesmir::testing {
namespace {

using AuthTest = BackendTest;

TEST_F(AuthTest, SignsInWithTrimmedLowerCaseAddressAndKeepsTheSessionAcrossARestart) {
  AuthService auth(backend->account());
  const AppwriteUser user = runTask(auth.login("  Active@Tesmir.TEST ", "active-password"));
  EXPECT_EQ(user.id, "active-user");
  EXPECT_EQ(user.email, "active@tesmir.test");
  EXPECT_EQ(credentials->entries.size(), 1);

  // The next run of the program finds the session in the credential store.
  auto nextRun = restartClient();
  AuthService gate(nextRun->account());
  EXPECT_TRUE(runTask(gate.isAuthenticated()));
  const auto current = runTask(gate.getCurrentUser());
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->id, "active-user");

  // Signing out removes the kept session; the run after that is signed out.
  ProfileService profile(nextRun->account(), nextRun->databases());
  runTask(profile.logout());
  EXPECT_TRUE(credentials->entries.isEmpty());
  auto afterLogout = restartClient();
  EXPECT_FALSE(runTask(AuthService(afterLogout->account()).isAuthenticated()));
  // The session is gone at the server too, not only here.
  EXPECT_FALSE(runTask(AuthService(nextRun->account()).isAuthenticated()));
}

TEST_F(AuthTest, PasswordIsSentExactlyAsTyped) {
  AuthService auth(backend->account());
  const auto error =
      runTaskExpecting<AuthException>(auth.login("active@tesmir.test", " active-password "));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), "ایمیل یا رمز عبور صحیح نیست.");
  EXPECT_EQ(error->code(), 401);
}

struct LoginFailureCase {
  const char* email;
  const char* password;
  const char* message;
  std::optional<int> code;
};
void PrintTo(const LoginFailureCase& c, std::ostream* os) {
  *os << (c.email[0] == ' ' ? "blank" : c.email) << "/" << c.password;
}

class AuthFailureTest : public BackendTest,
                        public ::testing::WithParamInterface<LoginFailureCase> {};

TEST_P(AuthFailureTest, MapsToAPersianMessage) {
  AuthService auth(backend->account());
  const auto error =
      runTaskExpecting<AuthException>(auth.login(GetParam().email, GetParam().password));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(), GetParam().message);
  EXPECT_EQ(error->code(), GetParam().code);
  EXPECT_TRUE(credentials->entries.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthFailureTest,
    ::testing::Values(
        LoginFailureCase{"   ", "x", "ایمیل را وارد کنید.", std::nullopt},
        LoginFailureCase{"no-at-sign.test", "x", "فرمت ایمیل معتبر نیست.", std::nullopt},
        LoginFailureCase{"a@b", "x", "فرمت ایمیل معتبر نیست.", std::nullopt},
        LoginFailureCase{"demo@tesmir.test", "", "رمز عبور را وارد کنید.", std::nullopt},
        LoginFailureCase{"demo@tesmir.test", "wrong-password", "ایمیل یا رمز عبور صحیح نیست.", 401},
        LoginFailureCase{"nobody@tesmir.test", "whatever-pass", "ایمیل یا رمز عبور صحیح نیست.",
                         401},
        // Refused before the request, by the sign-in screen's own rule.
        LoginFailureCase{"demo@tesmir.test", "short", "رمز عبور باید حداقل ۸ کاراکتر باشد.",
                         std::nullopt}));

TEST(AuthRateLimitTest, TooManySignInsMapToTheRateLimitMessage) {
  DevServerProcess limited({"--session-rate-limit", "1"});
  AppwriteConfig backend(limited.settings(), std::make_shared<MemoryCredentialStore>());
  AuthService auth(backend.account());
  EXPECT_THROW(runTask(auth.login("demo@tesmir.test", "wrong-password")), AuthException);
  const auto error =
      runTaskExpecting<AuthException>(auth.login("demo@tesmir.test", "wrong-password"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 429);
  EXPECT_EQ(error->message(), "تعداد درخواست‌ها زیاد است. کمی بعد دوباره تلاش کنید.");
}

// A loopback port that nobody listens on.
quint16 closedPort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

TEST(AuthUnreachableTest, NoBackendReadsAsSignedOutAndLoginNamesTheConnection) {
  BackendSettings settings;
  settings.endpoint = QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort());
  AppwriteConfig backend(settings, std::make_shared<MemoryCredentialStore>());
  AuthService auth(backend.account());
  EXPECT_FALSE(runTask(auth.isAuthenticated()));
  const auto error = runTaskExpecting<AuthException>(auth.login("demo@tesmir.test", "password1"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message(),
            "ارتباط با سرور Appwrite برقرار نشد. Endpoint و اینترنت/VPN را بررسی کنید.");
  EXPECT_EQ(error->code(), std::nullopt);
}

TEST(AuthInsecureEndpointTest, PlainHttpToARemoteHostIsRefusedBeforeAnyTraffic) {
  BackendSettings settings;
  settings.endpoint = QStringLiteral("http://192.0.2.1/v1");
  AppwriteConfig backend(settings, std::make_shared<MemoryCredentialStore>());
  const auto error = runTaskExpecting<BackendError>(backend.account().get());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type(), "client_insecure_endpoint");
  EXPECT_FALSE(runTask(AuthService(backend.account()).isAuthenticated()));
}

TEST_F(AuthTest, NoPasswordOrSessionSecretInTheLog) {
  LogCapture log;
  AuthService auth(backend->account());
  runTask(auth.login("demo@tesmir.test", "demo-password"));
  EXPECT_THROW(runTask(auth.login("demo@tesmir.test", "another-secret-pw")), AuthException);
  const std::string text = log.text();
  EXPECT_NE(text.find("[AuthService] "), std::string::npos);
  EXPECT_NE(text.find("login: Success for demo@tesmir.test (demo-user)"), std::string::npos);
  EXPECT_EQ(text.find("demo-password"), std::string::npos);
  EXPECT_EQ(text.find("another-secret-pw"), std::string::npos);
  ASSERT_FALSE(credentials->entries.isEmpty());
  EXPECT_EQ(text.find(credentials->entries.first().toStdString()), std::string::npos);
  EXPECT_EQ(server->log().indexOf("demo-password"), -1);
}

}  // namespace
}  // namespace tesmir::testing
