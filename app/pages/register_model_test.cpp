/*
 * Drives RegisterModel with scripted doubles for the backend functions, the account service and
 * the UI's snack bars, navigator and clock, then checks request bodies, properties, messages and
 * navigation. A reply queued before an action completes it at once, while an action with nothing
 * queued stays pending until answer is called. Pending actions let tests look at busy states and
 * close the screen mid-request. The fake clock is advanced by hand to run the OTP countdown, and
 * it reports how many tickers are still live.
 */
#include "pages/register_model.h"

#include <gtest/gtest.h>

#include "pages/testing/account_service_doubles.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using testing::ScriptedAccount;
using testing::ScriptedFunctions;

using Message = ui::ViewState::Message;

// Members are destroyed in reverse order, so the model, declared last, goes before the doubles it
// refers to; the tests that reset model early rely on the doubles outliving it.
class RegisterModelTest : public ::testing::Test {
 protected:
  RegisterModelTest() { model = std::make_unique<RegisterModel>(ui.services(), otp, account); }

  QString lastMessage() const { return ui.snackBars->last().text; }
  const ScriptedFunctions::Call& lastCall() const { return functions.executions.calls.back(); }

  // Sends a code to a valid number and answers with `reply`.
  void sendCode(Json reply = Json::object()) {
    // An empty reply has no expiresIn, so the countdown starts at the 120-second default.
    model->setPhone("09123456789");
    functions.executions.queue(ScriptedFunctions::success(std::move(reply)));
    model->sendOtp();
  }
  // Leaves the number verified with ticket-1, which createAccount later sends; the code reply is
  // queued before verifyOtp, so verification completes at once.
  void verifyNumber() {
    sendCode();
    model->setCode("123456");
    functions.executions.queue(ScriptedFunctions::success({{"verificationTicket", "ticket-1"}}));
    model->verifyOtp();
    ASSERT_TRUE(model->phoneVerified());
  }
  void fillAccount() {
    // Padding and capitals here exercise the trimming and lowercasing that the registration body
    // expects.
    model->setName(" Sara ");
    model->setEmail(" Sara@Example.com ");
    model->setPassword("password1");
    model->setConfirmPassword("password1");
  }

  ui::testing::UiDoubles ui;
  ScriptedFunctions functions;
  ScriptedAccount account;
  // The OtpService runs over the scripted functions, so its requests show up in
  // functions.executions.calls.
  std::shared_ptr<OtpService> otp = std::make_shared<OtpService>(functions);
  std::unique_ptr<RegisterModel> model;
};

TEST_F(RegisterModelTest, SendingACodeUsesTheNormalisedNumberAndStartsTheCountdown) {
  struct Case {
    QString typed;
    Json reply;
    QString shownTime;
  };
  // Five spellings of one number must all send 09123456789. expiresIn as a number, a numeric
  // string, a fraction (59.9 shows 00:59) or an unreadable value (the default, 02:00) sets the
  // countdown.
  const Case cases[] = {
      {"+98 912 345 6789", Json::object(), "02:00"},
      {"0098-912-345-6789", {{"expiresIn", 65}}, "01:05"},
      {"9123456789", {{"expiresIn", "90"}}, "01:30"},
      {"۰۹۱۲۳۴۵۶۷۸۹", {{"expiresIn", 59.9}}, "00:59"},
      {"(0912) 345-6789", {{"expiresIn", "soon"}}, "02:00"},
  };
  for (const Case& c : cases) {
    model->setPhone(c.typed);
    functions.executions.queue(ScriptedFunctions::success(c.reply));
    model->sendOtp();
    EXPECT_EQ(lastCall().what, "send-otp");
    EXPECT_EQ(lastCall().body, Json::parse(R"({"phone":"09123456789","purpose":"register"})"))
        << c.typed.toStdString();
    EXPECT_TRUE(model->otpSent());
    EXPECT_EQ(model->otpRemainingTime(), c.shownTime) << c.typed.toStdString();
    EXPECT_EQ(lastMessage(), "کد تأیید با موفقیت پیامک شد.");
    EXPECT_EQ(ui.snackBars->last().kind, Message::success);
    EXPECT_FALSE(model->sendingOtp());
  }
  // Only the latest countdown runs.
  EXPECT_EQ(ui.clock->liveTickers(), 1);
}

TEST_F(RegisterModelTest, ABadNumberIsRefusedWithoutARequest) {
  struct Case {
    QString typed, message;
  };
  // Empty, blank, wrong-length and foreign numbers all fail the phone rule, and verifyOtp shows
  // the same message because its phone check comes first.
  const Case cases[] = {
      {"", "شماره موبایل را وارد کنید."},          {" - ", "شماره موبایل را وارد کنید."},
      {"98912345678", "شماره موبایل معتبر نیست."},  // 11 characters: left as it is
      {"0912345678", "شماره موبایل معتبر نیست."},  {"+1 555 0100", "شماره موبایل معتبر نیست."},
  };
  for (const Case& c : cases) {
    model->setPhone(c.typed);
    model->sendOtp();
    EXPECT_EQ(lastMessage(), c.message) << c.typed.toStdString();
    EXPECT_EQ(ui.snackBars->last().kind, Message::error);
    model->verifyOtp();
    EXPECT_EQ(lastMessage(), c.message) << c.typed.toStdString();
  }
  // Neither action made a request for any of these numbers.
  EXPECT_TRUE(functions.executions.calls.empty());
}

TEST_F(RegisterModelTest, TheCountdownRunsOutAndThenRefusesTheCode) {
  // Starting from 3 seconds, one tick leaves 00:02, and two more reach zero, at which point the
  // ticker stops itself.
  sendCode({{"expiresIn", 3}});
  ui.clock->advance(1);
  EXPECT_EQ(model->otpRemainingTime(), "00:02");
  ui.clock->advance(2);
  EXPECT_EQ(model->otpRemainingSeconds(), 0);
  EXPECT_TRUE(model->otpSent());  // the strip now says the code ran out
  EXPECT_EQ(ui.clock->liveTickers(), 0);

  // A well-formed code is still refused once the countdown is zero; the only call made is the
  // earlier send-otp.
  model->setCode("123456");
  model->verifyOtp();
  EXPECT_EQ(lastMessage(), "زمان کد تمام شده است؛ لطفاً یک کد جدید دریافت کنید.");
  EXPECT_EQ(functions.executions.calls.size(), 1u);
}

TEST_F(RegisterModelTest, TheCodeMustBeSixLatinDigits) {
  sendCode();
  // Too short, too long, Persian digits, a letter and an empty code are all refused without a
  // request.
  for (const QString& code :
       {QString("12345"), QString("1234567"), QString("۱۲۳۴۵۶"), QString("12a456"), QString("")}) {
    model->setCode(code);
    model->verifyOtp();
    EXPECT_EQ(lastMessage(), "کد تأیید باید شامل ۶ رقم باشد.") << code.toStdString();
  }
  EXPECT_EQ(functions.executions.calls.size(), 1u);

  // With surrounding spaces the code still passes; no reply is queued, so the verify stays pending
  // and busy can be seen before answer.
  model->setCode(" 123456 ");
  model->verifyOtp();
  EXPECT_TRUE(model->verifyingOtp());
  EXPECT_TRUE(model->busy());
  EXPECT_EQ(lastCall().body,
            Json::parse(R"({"phone":"09123456789","code":"123456","purpose":"register"})"));
  // A padded ticket is accepted; verification stops the countdown and clears otpSent.
  functions.executions.answer(ScriptedFunctions::success({{"verificationTicket", " t-1 "}}));
  EXPECT_TRUE(model->phoneVerified());
  EXPECT_FALSE(model->otpSent());
  EXPECT_EQ(model->otpRemainingSeconds(), 0);
  EXPECT_EQ(ui.clock->liveTickers(), 0);
  EXPECT_FALSE(model->busy());
  EXPECT_EQ(lastMessage(), "شماره موبایل با موفقیت تأیید شد.");
}

TEST_F(RegisterModelTest, CodeFailuresShowTheirMessage) {
  struct Case {
    const char* name;
    testing::Outcome<AppwriteExecution> outcome;
    QString message;
  };
  // Every case reuses the code sent once at the start; its 120-second countdown is still running
  // because the clock never advances.
  const Case cases[] = {
      {"wrong code",
       ScriptedFunctions::failure(400, "INVALID_OTP", "کد تأیید اشتباه است.",
                                  {{"remainingAttempts", 2}}),
       "کد تأیید اشتباه است."},
      {"no ticket", ScriptedFunctions::success({{"verificationTicket", "  "}}),
       "تأیید شماره انجام شد، اما Ticket ثبت‌نام از سرور دریافت نشد. لطفاً دوباره کد دریافت "
       "کنید."},
      // The service turns a failure of its own into its fallback message.
      {"transport failure", std::make_exception_ptr(std::runtime_error("boom")),
       "خطا در بررسی کد تأیید."},
  };
  sendCode();
  for (const Case& c : cases) {
    model->setCode("123456");
    functions.executions.queue(c.outcome);
    model->verifyOtp();
    EXPECT_EQ(lastMessage(), c.message) << c.name;
    EXPECT_EQ(ui.snackBars->last().kind, Message::error) << c.name;
    EXPECT_FALSE(model->phoneVerified()) << c.name;
    EXPECT_FALSE(model->busy()) << c.name;
  }
}

TEST_F(RegisterModelTest, SendFailuresShowTheirMessage) {
  model->setPhone("09123456789");
  // A 409 shows the server's message and leaves otpSent false; a transport exception shows the
  // service's send fallback, not the model's own catch-all text.
  functions.executions.queue(
      ScriptedFunctions::failure(409, "PHONE_ALREADY_REGISTERED", "این شماره قبلاً ثبت شده است."));
  model->sendOtp();
  EXPECT_EQ(lastMessage(), "این شماره قبلاً ثبت شده است.");
  EXPECT_FALSE(model->otpSent());
  functions.executions.queue(std::make_exception_ptr(std::runtime_error("boom")));
  model->sendOtp();
  EXPECT_EQ(lastMessage(), "خطا در ارسال درخواست کد تأیید.");
  EXPECT_FALSE(model->sendingOtp());
}

TEST_F(RegisterModelTest, EditingTheNumberAfterASendStartsOver) {
  sendCode();
  // Changing the number after a send wipes the typed code and the countdown; after verification it
  // clears phoneVerified, so createAccount then refuses an otherwise valid form.
  model->setCode("12345");
  model->setPhone("09123456780");
  EXPECT_FALSE(model->otpSent());
  EXPECT_EQ(model->code(), "");
  EXPECT_EQ(ui.clock->liveTickers(), 0);

  verifyNumber();
  model->setPhone("09123456781");
  EXPECT_FALSE(model->phoneVerified());
  fillAccount();
  model->createAccount();
  EXPECT_EQ(lastMessage(), "ابتدا شماره موبایل خود را با کد پیامکی تأیید کنید.");
}

TEST_F(RegisterModelTest, TheFormRulesComeBeforeTheVerifiedNumber) {
  struct Case {
    QString name, email, password, repeat;
    QString nameError, emailError, passwordError, repeatError;
  };
  const Case cases[] = {
      {"", "", "", "", "نام را وارد کنید.", "ایمیل را وارد کنید.", "رمز عبور را وارد کنید.",
       "تکرار رمز عبور را وارد کنید."},
      {" S ", "sara@", "1234567", "1234568", "نام باید حداقل ۲ کاراکتر باشد.",
       "فرمت ایمیل معتبر نیست.", "رمز عبور باید حداقل ۸ کاراکتر باشد.",
       "رمزهای عبور یکسان نیستند."},
  };
  // "0912" fails the phone rule, so validation catches every case and nothing reaches the snack
  // bars.
  model->setPhone("0912");
  for (const Case& c : cases) {
    model->setName(c.name);
    model->setEmail(c.email);
    model->setPassword(c.password);
    model->setConfirmPassword(c.repeat);
    model->createAccount();
    EXPECT_EQ(model->phoneError(), "شماره موبایل معتبر نیست.");
    EXPECT_EQ(model->nameError(), c.nameError);
    EXPECT_EQ(model->emailError(), c.emailError);
    EXPECT_EQ(model->passwordError(), c.passwordError);
    EXPECT_EQ(model->confirmPasswordError(), c.repeatError);
  }
  EXPECT_TRUE(ui.snackBars->shown.empty());

  // A field the user changes loses its error at once; the others keep theirs.
  model->setName("Sara");
  model->setEmail("sara@example.com");
  EXPECT_EQ(model->nameError(), "");
  EXPECT_EQ(model->emailError(), "");
  EXPECT_EQ(model->passwordError(), "رمز عبور باید حداقل ۸ کاراکتر باشد.");
  model->setPassword("12345678");
  model->setConfirmPassword("12345678");
  // The number is still invalid, yet its error goes: errors are recomputed only on submit.
  model->setPhone("0912345678");
  EXPECT_EQ(model->passwordError(), "");
  EXPECT_EQ(model->confirmPasswordError(), "");
  EXPECT_EQ(model->phoneError(), "");

  // Every rule passes but the number was never proved.
  model->setPhone("09123456789");
  // With every rule passing, the refusal comes from the missing verification, and no request is
  // made.
  fillAccount();
  model->createAccount();
  EXPECT_EQ(model->phoneError(), "");
  EXPECT_EQ(lastMessage(), "ابتدا شماره موبایل خود را با کد پیامکی تأیید کنید.");
  EXPECT_TRUE(functions.executions.calls.empty());
}

TEST_F(RegisterModelTest, CreatesTheAccountSignsInAndClosesWithTrue) {
  verifyNumber();
  fillAccount();
  // No reply is queued, so registration stays pending and the busy guard can be checked.
  model->createAccount();
  EXPECT_TRUE(model->loading());
  EXPECT_TRUE(model->busy());
  // Busy: no other action starts.
  model->sendOtp();
  model->goBackToLogin();
  // lastCall is still the registration, so the sendOtp above was ignored; the pops check below
  // shows the back press was ignored too.
  EXPECT_EQ(lastCall().what, "complete-registration");
  EXPECT_EQ(lastCall().body, Json::parse(R"({"phone":"09123456789","name":"Sara",
      "email":"sara@example.com","password":"password1","verificationTicket":"ticket-1"})"));
  functions.executions.answer(ScriptedFunctions::success({{"userId", "u-1"}}));
  // Sign-in starts only after registration is answered, with the same trimmed, lowercased email.
  ASSERT_EQ(account.sessions.calls.size(), 1u);
  EXPECT_EQ(account.sessions.calls[0].body,
            Json::parse(R"({"email":"sara@example.com","password":"password1"})"));
  // The screen closes only once the session exists, and it closes with true.
  EXPECT_TRUE(ui.navigator->pops.empty());
  account.sessions.answer(ScriptedAccount::session());
  EXPECT_EQ(lastMessage(), "حساب شما با موفقیت ساخته شد.");
  EXPECT_EQ(ui.snackBars->last().kind, Message::success);
  ASSERT_EQ(ui.navigator->pops.size(), 1u);
  EXPECT_EQ(ui.navigator->pops[0], QVariant(true));
  EXPECT_FALSE(model->loading());
}

TEST_F(RegisterModelTest, RegistrationFailures) {
  struct Case {
    const char* name;
    testing::Outcome<AppwriteExecution> registration;
    std::optional<testing::Outcome<AppwriteSession>> signIn;
    QString message;
    bool mustProveNumberAgain;
  };
  // The two ticket codes force the number to be proved again; other failures, including a failed
  // sign-in after the account exists, keep it verified and never close the screen.
  const Case cases[] = {
      {"email taken", ScriptedFunctions::failure(409, "EMAIL_ALREADY_EXISTS", "ایمیل تکراری است."),
       std::nullopt, "ایمیل تکراری است.", false},
      {"ticket expired",
       ScriptedFunctions::failure(400, "INVALID_OR_EXPIRED_TICKET", "Ticket منقضی شده است."),
       std::nullopt, "Ticket منقضی شده است.", true},
      {"failed after the ticket was used",
       ScriptedFunctions::failure(500, "REGISTRATION_FAILED_AFTER_TICKET_CONSUMED", "خطا."),
       std::nullopt, "خطا.", true},
      {"no user id", ScriptedFunctions::success(Json::object()), std::nullopt,
       "حساب ساخته شد اما شناسه کاربر از سرور دریافت نشد.", false},
      {"sign-in refused", ScriptedFunctions::success({{"userId", "u-1"}}),
       ScriptedAccount::backendFailure(429, "general_rate_limit_exceeded", "Rate limit."),
       "Rate limit.", false},
      {"sign-in failed without a message", ScriptedFunctions::success({{"userId", "u-1"}}),
       ScriptedAccount::backendFailure(500, "", std::nullopt),
       "حساب ساخته شد، اما ورود خودکار به حساب ناموفق بود.", false},
      {"transport failure", std::make_exception_ptr(std::runtime_error("boom")), std::nullopt,
       "خطا در تکمیل ثبت‌نام.", false},
  };
  for (const Case& c : cases) {
    // Each case verifies afresh, because after a ticket failure the previous verification is gone.
    verifyNumber();
    fillAccount();
    functions.executions.queue(c.registration);
    if (c.signIn) account.sessions.queue(*c.signIn);
    model->createAccount();
    EXPECT_EQ(lastMessage(), c.message) << c.name;
    EXPECT_EQ(ui.snackBars->last().kind, Message::error) << c.name;
    EXPECT_EQ(model->phoneVerified(), !c.mustProveNumberAgain) << c.name;
    EXPECT_FALSE(model->loading()) << c.name;
    EXPECT_TRUE(ui.navigator->pops.empty()) << c.name;
  }
}

TEST_F(RegisterModelTest, BackGoesToTheSignInScreenOnlyWhenIdle) {
  // While idle, the screen closes with no value, which reads as an invalid QVariant.
  model->goBackToLogin();
  EXPECT_EQ(ui.navigator->pops.size(), 1u);
  EXPECT_FALSE(ui.navigator->pops[0].isValid());

  model->setPhone("09123456789");
  model->sendOtp();  // pending
  EXPECT_TRUE(model->sendingOtp());
  model->goBackToLogin();
  EXPECT_EQ(ui.navigator->pops.size(), 1u);
  // Answers the pending send so its task finishes before the test ends.
  functions.executions.answer(ScriptedFunctions::success({{"expiresIn", 30}}));
}

TEST_F(RegisterModelTest, AScreenClosedMidRequestDropsTheResult) {
  model->setPhone("09123456789");
  model->sendOtp();
  // The screen is destroyed while send-otp waits; the late reply starts no countdown and shows no
  // message.
  model.reset();
  functions.executions.answer(ScriptedFunctions::success({{"expiresIn", 30}}));
  EXPECT_EQ(ui.clock->liveTickers(), 0);
  EXPECT_TRUE(ui.snackBars->shown.empty());

  // Closed between the account's creation and its sign-in.
  model = std::make_unique<RegisterModel>(ui.services(), otp, account);
  verifyNumber();
  fillAccount();
  model->createAccount();
  functions.executions.answer(ScriptedFunctions::success({{"userId", "u-1"}}));
  const size_t messages = ui.snackBars->shown.size();
  // Destroyed after registration succeeded but before the session reply, so neither the success
  // message nor the pop happens.
  model.reset();
  account.sessions.answer(ScriptedAccount::session());
  EXPECT_EQ(ui.snackBars->shown.size(), messages);
  EXPECT_TRUE(ui.navigator->pops.empty());
}

TEST_F(RegisterModelTest, ClosingTheScreenStopsTheCountdown) {
  sendCode();
  EXPECT_EQ(ui.clock->liveTickers(), 1);
  // Destroying the model drops its ticker.
  model.reset();
  EXPECT_EQ(ui.clock->liveTickers(), 0);
}

}  // namespace
}  // namespace tesmir::pages
