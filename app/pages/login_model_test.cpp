/*
 * Tests LoginModel against a scripted account backend and UI doubles, driving each asynchronous
 * step by hand. ScriptedAccount records each request in sessions.calls and resolves it when the
 * test calls answer, or at once for an outcome set with queue. The navigator double records pushes
 * and resumes the waiting screen on completePush. The cases cover field validation, the request
 * body, the busy guard, error bars, the registration hand-off and a model destroyed mid-request.
 */
#include "pages/login_model.h"

#include <gtest/gtest.h>

#include "pages/testing/account_service_doubles.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using testing::ScriptedAccount;

class LoginModelTest : public ::testing::Test {
 protected:
  // ui, account and auth are declared before model, so they exist when model is built from them
  // here.
  LoginModelTest() : model(std::make_unique<LoginModel>(ui.services(), auth)) {}

  void fill(const QString& email, const QString& password) {
    model->setEmail(email);
    model->setPassword(password);
  }

  ui::testing::UiDoubles ui;
  ScriptedAccount account;
  std::shared_ptr<AuthService> auth = std::make_shared<AuthService>(account);
  std::unique_ptr<LoginModel> model;
};

TEST_F(LoginModelTest, FieldRulesStopTheSignInBeforeAnyRequest) {
  struct Case {
    QString email, password, emailError, passwordError;
  };
  // Each case reuses the same model, and fill overwrites both fields. The whitespace-only address
  // getting the empty-field error shows the rule checks the trimmed text.
  const Case cases[] = {
      {"", "", "ایمیل را وارد کنید.", "رمز عبور را وارد کنید."},
      {"   ", "password", "ایمیل را وارد کنید.", ""},
      {"sara@example", "password", "فرمت ایمیل معتبر نیست.", ""},
      {"sa ra@example.com", "password", "فرمت ایمیل معتبر نیست.", ""},
      {"sara@example.com", "1234567", "", "رمز عبور باید حداقل ۸ کاراکتر باشد."},
      {"sara@example.com", "", "", "رمز عبور را وارد کنید."},
  };
  for (const Case& c : cases) {
    fill(c.email, c.password);
    model->login();
    EXPECT_EQ(model->emailError(), c.emailError) << c.email.toStdString();
    EXPECT_EQ(model->passwordError(), c.passwordError) << c.password.toStdString();
    EXPECT_FALSE(model->loading());
  }
  // No session request after all six presses proves validation runs before the service is called.
  EXPECT_TRUE(account.sessions.calls.empty());
  EXPECT_TRUE(ui.snackBars->shown.empty());
}

// A corrected field loses its error at once; the next press checks again.
TEST_F(LoginModelTest, AFieldsErrorGoesWhenItsTextChanges) {
  fill("sara@example", "");
  model->login();
  ASSERT_EQ(model->emailError(), "فرمت ایمیل معتبر نیست.");
  ASSERT_EQ(model->passwordError(), "رمز عبور را وارد کنید.");
  model->setEmail("sara@example.com");
  EXPECT_EQ(model->emailError(), "");
  EXPECT_EQ(model->passwordError(), "رمز عبور را وارد کنید.");
  model->setPassword("1234567");
  EXPECT_EQ(model->passwordError(), "");
  model->login();
  EXPECT_EQ(model->passwordError(), "رمز عبور باید حداقل ۸ کاراکتر باشد.");
  EXPECT_TRUE(account.sessions.calls.empty());
}

TEST_F(LoginModelTest, SignsInWithTheTrimmedAddressAndThePasswordAsTyped) {
  int authenticated = 0;
  int focusReleased = 0;
  QObject::connect(model.get(), &LoginModel::authenticated, [&] { ++authenticated; });
  QObject::connect(model.get(), &LoginModel::focusReleased, [&] { ++focusReleased; });
  // Seven characters and a space: eight as typed.
  fill("  Sara@Example.com ", " secret7");
  model->login();

  ASSERT_EQ(account.sessions.calls.size(), 1u);
  // The address arrives lower-cased as well as trimmed, while the password keeps its leading
  // space.
  EXPECT_EQ(account.sessions.calls[0].body["email"], "sara@example.com");
  EXPECT_EQ(account.sessions.calls[0].body["password"], " secret7");
  EXPECT_TRUE(model->loading());
  EXPECT_EQ(focusReleased, 1);
  // A second press while the first runs starts nothing.
  model->login();
  EXPECT_EQ(account.sessions.calls.size(), 1u);

  // The sign-in finishes only after both the session and the user request are answered;
  // authenticated then fires once and loading clears.
  account.sessions.answer(ScriptedAccount::session());
  account.users.answer(ScriptedAccount::user());
  EXPECT_EQ(authenticated, 1);
  EXPECT_FALSE(model->loading());
  EXPECT_TRUE(ui.snackBars->shown.empty());
}

TEST_F(LoginModelTest, FailuresShowTheirMessageInTheRedBarAndReEnableTheForm) {
  struct Case {
    const char* name;
    testing::Outcome<AppwriteSession> outcome;
    QString message;
  };
  const Case cases[] = {
      {"wrong password",
       ScriptedAccount::backendFailure(401, "user_invalid_credentials", "Invalid credentials."),
       "ایمیل یا رمز عبور صحیح نیست."},
      {"unreachable", ScriptedAccount::backendFailure(std::nullopt, "network_error", "Connection refused"),
       "ارتباط با سرور Appwrite برقرار نشد. Endpoint و اینترنت/VPN را بررسی کنید."},
      {"server error without message",
       ScriptedAccount::backendFailure(500, "general_unknown", std::nullopt),
       "خطایی در ارتباط با سرور رخ داد."},
      {"unexpected", std::make_exception_ptr(std::runtime_error("disk full")),
       "ورود ناموفق بود: disk full"},
  };
  int authenticated = 0;
  QObject::connect(model.get(), &LoginModel::authenticated, [&] { ++authenticated; });
  // loading must be false after each case, or the next login in the loop would be ignored by the
  // busy guard.
  for (const Case& c : cases) {
    fill("sara@example.com", "password1");
    account.sessions.queue(c.outcome);
    model->login();
    ASSERT_FALSE(ui.snackBars->shown.empty()) << c.name;
    EXPECT_EQ(ui.snackBars->last().text, c.message) << c.name;
    EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::error) << c.name;
    EXPECT_FALSE(ui.snackBars->last().floating) << c.name;
    EXPECT_FALSE(model->loading()) << c.name;
  }
  EXPECT_EQ(authenticated, 0);
}

TEST_F(LoginModelTest, LinksDoNothingWhileASignInRuns) {
  fill("sara@example.com", "password1");
  model->login();
  ASSERT_TRUE(model->loading());
  model->openRegister();
  model->openForgotPassword();
  EXPECT_TRUE(ui.navigator->pushes.empty());

  // Ending the sign-in, here with a failure, clears loading so the link works again.
  account.sessions.answer(ScriptedAccount::backendFailure(401, "", "x"));
  model->openForgotPassword();
  ASSERT_EQ(ui.navigator->pushes.size(), 1u);
  EXPECT_EQ(ui.navigator->pushes[0].route, "/forgot-password");
  // Resolves the push so the task left pending by openForgotPassword completes.
  ui.navigator->completePush({});  // back from the recovery page
}

TEST_F(LoginModelTest, ARegistrationThatSignedInCountsAsASignIn) {
  int authenticated = 0;
  QObject::connect(model.get(), &LoginModel::authenticated, [&] { ++authenticated; });
  model->openRegister();
  ASSERT_EQ(ui.navigator->pushes.size(), 1u);
  EXPECT_EQ(ui.navigator->pushes[0].route, "/register");
  // An empty QVariant converts to false, so going back without signing in emits nothing.
  ui.navigator->completePush(QVariant());  // went back
  EXPECT_EQ(authenticated, 0);
  model->openRegister();
  ui.navigator->completePush(true);
  EXPECT_EQ(authenticated, 1);
}

TEST_F(LoginModelTest, AScreenClosedDuringTheRequestDropsTheResult) {
  fill("sara@example.com", "password1");
  model->login();
  model->openRegister();  // refused: busy
  // The model is destroyed while its request waits. The answer after it must show no bar because
  // the coroutine finds its QPointer null.
  model.reset();
  account.sessions.answer(ScriptedAccount::backendFailure(401, "", "x"));
  EXPECT_TRUE(ui.snackBars->shown.empty());

  // A fresh model on the same auth is destroyed while the registration push waits. This checks
  // that _openRegister's completion with true emits nothing.
  model = std::make_unique<LoginModel>(ui.services(), auth);
  model->openRegister();
  model.reset();
  ui.navigator->completePush(true);  // nothing left to tell
}

}  // namespace
}  // namespace tesmir::pages
