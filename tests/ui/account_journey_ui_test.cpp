// The account screens end to end: the real program, off screen, against a real devserver over
// loopback, with a real Secret Service keeping the session between starts.

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "devserver_harness.h"
#include "private_secret_service.h"
#include "program_under_test.h"

namespace tesmir::testing {
namespace {

using devserver::testing::DevServer;

// The same phone and email are used across all three program starts.
const QString kPhone = QStringLiteral("09351234567");
const QString kEmail = QStringLiteral("new.user@tesmir.test");
const QString kPassword = QStringLiteral("first-password");
const QString kNewPassword = QStringLiteral("second-password");
// What the gate shows a signed-in user.
const QString kHome = QStringLiteral("homeScreen");

// The latest SMS code devserver sent to the number for this purpose.
QString latestCode(DevServer& server, const QString& purpose) {
  // Reads the devserver's test log of SMS sent to kPhone. It walks from the end of the list so the
  // last code sent for this purpose wins, as when a code was resent. If none is found it records a
  // failure and returns an empty string.
  const QJsonArray messages = server.request("GET", QStringLiteral("/__test/sms?phone=") + kPhone)
                                  .json()["messages"]
                                  .toArray();
  for (qsizetype index = messages.size() - 1; index >= 0; --index) {
    const QJsonObject message = messages[index].toObject();
    if (message["purpose"].toString() == purpose) return message["code"].toString();
  }
  ADD_FAILURE() << "no " << purpose.toStdString() << " code was sent";
  return {};
}

// One devserver serves the whole story. The first two starts share one keyring, so the session
// written in the first is found in the second.
TEST(AccountJourneyUiTest, RegisterStaySignedInAndRecoverThePassword) {
  DevServer server;
  PrivateSecretService keyring;

  {
    SCOPED_TRACE("register with an SMS code; the new account is signed in");
    ProgramUnderTest program(server.url(), keyring.environment());
    ASSERT_TRUE(program.waitVisible("loginScreen"));
    program.click("loginRegister");
    ASSERT_TRUE(program.waitVisible("registerScreen"));
    program.type("registerPhoneInput", kPhone);
    program.click("registerSendCode");
    ASSERT_TRUE(program.waitVisible("registerCodeInput"));
    // devserver's codes live 120 s: the strip counts down from 02:00.
    EXPECT_TRUE(program.get("registerOtpRemaining", "text").startsWith("زمان باقی‌مانده: 0"));
    // The code sent by SMS is typed just as a user would type it.
    program.type("registerCodeInput", latestCode(server, "register"));
    program.click("registerVerifyCode");
    ASSERT_TRUE(program.waitVisible("registerPhoneVerified"));
    program.type("registerNameInput", "Sara");
    program.type("registerEmailInput", kEmail);
    program.type("registerPasswordInput", kPassword);
    program.type("registerConfirmPasswordInput", kPassword);
    program.click("registerSubmit");
    ASSERT_TRUE(program.waitVisible(kHome));
    // Registering signs the new account in: home shows and the register screen is gone.
    EXPECT_TRUE(program.waitGone("registerScreen"));
    EXPECT_FALSE(program.isVisible("loginScreen"));
    EXPECT_EQ(program.quit(), 0);
  }

  {
    SCOPED_TRACE("the next start goes straight to home with the kept session");
    ProgramUnderTest program(server.url(), keyring.environment());
    // Nothing is typed: the session kept in the keyring takes the program straight to home.
    ASSERT_TRUE(program.waitVisible(kHome));
    EXPECT_FALSE(program.isVisible("loginScreen"));
    EXPECT_EQ(program.quit(), 0);
  }

  {
    SCOPED_TRACE("on another computer: recover the password and sign in with the new one");
    // A new Secret Service holds no session, like another computer.
    PrivateSecretService otherKeyring;
    ProgramUnderTest program(server.url(), otherKeyring.environment());
    ASSERT_TRUE(program.waitVisible("loginScreen"));
    program.click("loginForgotPassword");
    ASSERT_TRUE(program.waitVisible("forgotPasswordPage"));
    program.type("forgotPhoneInput", kPhone);
    program.click("forgotSubmit");
    ASSERT_TRUE(program.waitVisible("forgotCodeInput"));
    // The recovery flow's code is logged under the purpose "forget".
    program.type("forgotCodeInput", latestCode(server, "forget"));
    program.click("forgotSubmit");
    ASSERT_TRUE(program.waitVisible("forgotNewPasswordInput"));
    program.type("forgotNewPasswordInput", kNewPassword);
    program.type("forgotConfirmPasswordInput", kNewPassword);
    program.click("forgotSubmit");
    // Finishing recovery closes the page, leaving the login form to fill in.
    ASSERT_TRUE(program.waitGone("forgotPasswordPage"));

    program.type("loginEmailInput", kEmail);
    program.type("loginPasswordInput", kNewPassword);
    program.click("loginSubmit");
    ASSERT_TRUE(program.waitVisible(kHome));
    EXPECT_EQ(program.quit(), 0);
  }

  // The old password is gone, and the reset ended the session the first computer kept.
  EXPECT_EQ(
      server.api("POST", "/account/sessions/email", {{"email", kEmail}, {"password", kPassword}})
          .status,
      401);
  // The first keyring still holds the old session, yet the program lands on login because the
  // reset ended that session.
  ProgramUnderTest program(server.url(), keyring.environment());
  EXPECT_TRUE(program.waitVisible("loginScreen"));
  EXPECT_EQ(program.quit(), 0);
}

}  // namespace
}  // namespace tesmir::testing
