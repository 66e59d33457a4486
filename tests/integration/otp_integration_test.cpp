// OtpService against the devserver's verification-code functions: registration and password
// recovery end to end, wrong codes with the attempts left, expiry, used-up tickets.

#include <QTcpServer>

#include "backend_fixture.h"
#include "services/auth_service.h"
#include "services/otp_service.h"

namespace tesmir::testing {
namespace {

class OtpTest : public BackendTest {
 protected:
  // The code the devserver "sent" by SMS last to the phone.
  std::string lastCode(const std::string& phone) {
    // Reads the devserver's test SMS outbox for the phone. A missing or empty message list gives
    // an empty string, which the callers' checks then reject.
    const Json sms =
        server->getJson(QStringLiteral("/__test/sms?phone=") + QString::fromStdString(phone));
    const Json& messages = sms["messages"];
    if (!messages.is_array() || messages.empty()) return "";
    return messages.back()["code"].get<std::string>();
  }
  // Moves the devserver's clock forward, so expiry can be reached without waiting.
  void advanceClock(int seconds) {
    server->postJson(QStringLiteral("/__test/clock"), Json{{"advanceSeconds", seconds}});
  }
  // A code of the same length that is surely wrong.
  static std::string wrongCode(const std::string& code) {
    // e.g. 123456 gives 000000, and 000000 gives 111111, so the result never equals the code.
    return code == "000000" ? "111111" : "000000";
  }
};

TEST_F(OtpTest, RegistersANewAccountWithAVerifiedPhone) {
  OtpService otp(backend->functions());
  const Json sent = runTask(otp.sendOtp("09121112233", "register"));
  // value falls back to 0 when expiresIn is missing, and that fails the check.
  EXPECT_GT(sent.value("expiresIn", 0), 0);
  const std::string code = lastCode("09121112233");
  ASSERT_EQ(code.size(), 6u);

  const VerifyOtpResult verified = runTask(otp.verifyOtp(code, "09121112233", "register"));
  EXPECT_FALSE(verified.verificationTicket.empty());
  // The ticket from verification allows creating an account for that phone.
  const CompleteRegistrationResult created =
      runTask(otp.completeRegistration("new.user@tesmir.test", "کاربر تازه", "new-user-password",
                                       "09121112233", verified.verificationTicket));
  EXPECT_FALSE(created.userId.empty());

  // The ticket is single-use.
  const auto reused = runTaskExpecting<OtpException>(otp.completeRegistration(
      "other@tesmir.test", "x", "other-password", "09121112233", verified.verificationTicket));
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->code(), "INVALID_OR_EXPIRED_TICKET");

  AuthService auth(backend->account());
  // The new account can sign in, and login returns the id that completeRegistration reported.
  EXPECT_EQ(runTask(auth.login("new.user@tesmir.test", "new-user-password")).id, created.userId);
}

TEST_F(OtpTest, ResetsAPasswordThroughTheForgetFlow) {
  OtpService otp(backend->functions());
  // This phone already has an account, the demo user, whose password is reset below.
  runTask(otp.sendOtp("09120000001", "forget"));
  const VerifyOtpResult verified =
      runTask(otp.verifyOtp(lastCode("09120000001"), "09120000001", "forget"));
  const Json reply =
      runTask(otp.resetPassword("brand-new-password", "09120000001", verified.verificationTicket));
  EXPECT_EQ(reply.value("success", false), true);
  AuthService auth(backend->account());
  // The old password stops working, and the new one signs in the demo user.
  EXPECT_THROW(runTask(auth.login("demo@tesmir.test", "demo-password")), AuthException);
  EXPECT_EQ(runTask(auth.login("demo@tesmir.test", "brand-new-password")).id, "demo-user");
}

TEST_F(OtpTest, WrongCodesCountDownTheAttemptsUntilTheCodeIsBlocked) {
  OtpService otp(backend->functions());
  runTask(otp.sendOtp("09124445566", "register"));
  const std::string code = lastCode("09124445566");
  const auto first =
      runTaskExpecting<OtpException>(otp.verifyOtp(wrongCode(code), "09124445566", "register"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code(), "INVALID_OTP");
  ASSERT_TRUE(first->remainingAttempts().has_value());
  // One wrong code leaves 4 attempts, so 5 wrong codes are allowed in all.
  EXPECT_EQ(*first->remainingAttempts(), 4);
  EXPECT_FALSE(first->message().empty());

  std::optional<OtpException> last;
  // Four more wrong codes use up the rest: 1 + 4 = 5.
  for (int i = 0; i < 4; ++i) {
    last =
        runTaskExpecting<OtpException>(otp.verifyOtp(wrongCode(code), "09124445566", "register"));
  }
  ASSERT_TRUE(last);
  // Even the right code no longer works once the tries are used up.
  const auto blocked =
      runTaskExpecting<OtpException>(otp.verifyOtp(code, "09124445566", "register"));
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->code(), "TOO_MANY_ATTEMPTS");
  EXPECT_EQ(blocked->statusCode(), 429);
  EXPECT_EQ(blocked->remainingAttempts(), 0);
}

TEST_F(OtpTest, AnExpiredCodeIsRefused) {
  OtpService otp(backend->functions());
  const Json sent = runTask(otp.sendOtp("09127778899", "register"));
  const std::string code = lastCode("09127778899");
  // Advances one second past the reported lifetime, or to 121 s if expiresIn is missing.
  advanceClock(sent.value("expiresIn", 120) + 1);
  const auto error = runTaskExpecting<OtpException>(otp.verifyOtp(code, "09127778899", "register"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "OTP_EXPIRED");
  // Any status of 400 or above is accepted; value_or(0) makes a missing status fail.
  EXPECT_GE(error->statusCode().value_or(0), 400);
}

// One sendOtp call the function refuses, and the code the refusal must carry.
struct SendRefusalCase {
  const char* phone;
  const char* purpose;
  const char* code;
};
void PrintTo(const SendRefusalCase& c, std::ostream* os) { *os << c.code; }

class OtpSendRefusalTest : public OtpTest, public ::testing::WithParamInterface<SendRefusalCase> {};

TEST_P(OtpSendRefusalTest, CarriesTheFunctionsCode) {
  OtpService otp(backend->functions());
  const auto error =
      runTaskExpecting<OtpException>(otp.sendOtp(GetParam().phone, GetParam().purpose));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), GetParam().code);
  EXPECT_FALSE(error->message().empty());
}

// 12345 is refused as a phone. other is not a known purpose. 09120000001 already has an account,
// so it cannot register. 09129990000 has no account to recover.
INSTANTIATE_TEST_SUITE_P(
    Cases, OtpSendRefusalTest,
    ::testing::Values(SendRefusalCase{"12345", "register", "INVALID_PHONE"},
                      SendRefusalCase{"09121112233", "other", "INVALID_PURPOSE"},
                      SendRefusalCase{"09120000001", "register", "PHONE_ALREADY_REGISTERED"},
                      SendRefusalCase{"09129990000", "forget", "USER_NOT_FOUND"}));

TEST_F(OtpTest, ASecondCodeTooSoonIsRefused) {
  OtpService otp(backend->functions());
  runTask(otp.sendOtp("09125556677", "register"));
  // A second send right after the first is refused with 429, and the refusal still reports
  // expiresIn.
  const auto error = runTaskExpecting<OtpException>(otp.sendOtp("09125556677", "register"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), "OTP_RESEND_TOO_SOON");
  EXPECT_EQ(error->statusCode(), 429);
  EXPECT_TRUE(error->expiresIn().has_value());
}

TEST(OtpUnreachableTest, AnUnreachableBackendGivesTheOperationsOwnMessage) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  BackendSettings settings;
  // The endpoint is built from a freed port before the probe closes, so connections to it are
  // refused.
  settings.endpoint = QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort());
  probe.close();
  AppwriteConfig backend(settings, std::make_shared<MemoryCredentialStore>());
  OtpService otp(backend.functions());
  const auto error = runTaskExpecting<OtpException>(otp.sendOtp("09121112233", "register"));
  ASSERT_TRUE(error);
  // The failure comes out as OtpService's own message for a failed send, not as a transport error
  // text.
  EXPECT_EQ(error->message(), "خطا در ارسال درخواست کد تأیید.");
}

}  // namespace
}  // namespace tesmir::testing
