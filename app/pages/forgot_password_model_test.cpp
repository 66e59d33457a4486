#include "pages/forgot_password_model.h"

#include <gtest/gtest.h>

#include "pages/testing/account_service_doubles.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using testing::ScriptedFunctions;
using Step = ForgotPasswordModel::Step;

using Message = ui::ViewState::Message;

class ForgotPasswordModelTest : public ::testing::Test {
 protected:
  ForgotPasswordModelTest() { model = std::make_unique<ForgotPasswordModel>(ui.services(), otp); }

  const ui::SnackBar& lastBar() const { return ui.snackBars->last(); }
  const ScriptedFunctions::Call& lastCall() const { return functions.executions.calls.back(); }

  void reachCodeStep(Json reply = Json::object()) {
    model->setPhone("09123456789");
    functions.executions.queue(ScriptedFunctions::success(std::move(reply)));
    model->submit();
    ASSERT_EQ(model->step(), Step::VerifyOtp);
  }
  void reachPasswordStep() {
    reachCodeStep();
    model->setCode("123456");
    functions.executions.queue(ScriptedFunctions::success({{"verificationTicket", "ticket-1"}}));
    model->submit();
    ASSERT_EQ(model->step(), Step::NewPassword);
  }

  ui::testing::UiDoubles ui;
  ScriptedFunctions functions;
  std::shared_ptr<OtpService> otp = std::make_shared<OtpService>(functions);
  std::unique_ptr<ForgotPasswordModel> model;
};

TEST_F(ForgotPasswordModelTest, ThePhoneFieldTakesElevenLatinDigitsAndTheCodeSix) {
  struct Case {
    QString typed, phone, code;
  };
  const Case cases[] = {
      {"+989123456789", "98912345678", "989123"},
      {"۰۹۱۲۳۴۵۶۷۸۹", "", ""},
      {"0912 345-6789", "09123456789", "091234"},
      {"091234567890", "09123456789", "091234"},
  };
  for (const Case& c : cases) {
    model->setPhone(c.typed);
    model->setCode(c.typed);
    EXPECT_EQ(model->phone(), c.phone) << c.typed.toStdString();
    EXPECT_EQ(model->code(), c.code) << c.typed.toStdString();
  }
}

TEST_F(ForgotPasswordModelTest, ThePhoneRuleStopsTheFirstStep) {
  struct Case {
    QString phone, error;
  };
  const Case cases[] = {
      {"", "لطفاً شماره موبایل را وارد کنید."},
      {"9123456789", "شماره موبایل نامعتبر است (مثال: 09123456789)."},
      {"08123456789", "شماره موبایل نامعتبر است (مثال: 09123456789)."},
  };
  for (const Case& c : cases) {
    model->setPhone(c.phone);
    model->submit();
    EXPECT_EQ(model->phoneError(), c.error) << c.phone.toStdString();
    EXPECT_EQ(model->step(), Step::EnterPhone);
  }
  EXPECT_TRUE(functions.executions.calls.empty());
}

TEST_F(ForgotPasswordModelTest, ASentCodeMovesOnAndCountsDownToTheResendButton) {
  model->setPhone("09123456789");
  model->submit();
  EXPECT_TRUE(model->loading());
  model->submit();  // disabled while loading
  EXPECT_EQ(functions.executions.calls.size(), 1u);
  EXPECT_EQ(lastCall().what, "send-otp");
  EXPECT_EQ(lastCall().body, Json::parse(R"({"phone":"09123456789","purpose":"forget"})"));
  functions.executions.answer(ScriptedFunctions::success(Json::object()));
  EXPECT_FALSE(model->loading());
  EXPECT_EQ(model->step(), Step::VerifyOtp);
  EXPECT_EQ(lastBar().text, "کد تأیید به شماره 09123456789 ارسال شد.");
  EXPECT_EQ(lastBar().kind, Message::recoverySuccess);
  EXPECT_TRUE(lastBar().floating);
  EXPECT_TRUE(lastBar().centred);

  EXPECT_EQ(model->resendSecondsLeft(), 60);
  EXPECT_FALSE(model->canResend());
  model->resendOtp();  // not offered yet
  EXPECT_EQ(functions.executions.calls.size(), 1u);
  ui.clock->advance(58);
  EXPECT_EQ(model->resendSecondsLeft(), 2);
  ui.clock->advance(1);
  EXPECT_EQ(model->resendSecondsLeft(), 1);
  EXPECT_FALSE(model->canResend());
  ui.clock->advance(1);
  EXPECT_EQ(model->resendSecondsLeft(), 0);
  EXPECT_TRUE(model->canResend());
  EXPECT_EQ(ui.clock->liveTickers(), 0);

  // The resend goes to the same number without a new check and restarts the countdown.
  functions.executions.queue(
      ScriptedFunctions::success({{"expiresIn", 45}, {"message", "کد دوباره ارسال شد."}}));
  model->resendOtp();
  EXPECT_EQ(lastCall().body, Json::parse(R"({"phone":"09123456789","purpose":"forget"})"));
  EXPECT_EQ(model->resendSecondsLeft(), 45);
  EXPECT_FALSE(model->canResend());
  EXPECT_EQ(lastBar().text, "کد دوباره ارسال شد.");
  EXPECT_EQ(model->step(), Step::VerifyOtp);
}

TEST_F(ForgotPasswordModelTest, TheReplysLifetimeMustBeAnInteger) {
  struct Case {
    Json expiresIn;
    bool sent;
    int secondsLeft;
  };
  const Case cases[] = {
      {Json(), true, 60}, {0, true, 60},     {-5, true, 60},
      {90, true, 90},     {"90", false, 60}, {90.5, false, 60},
  };
  for (const Case& c : cases) {
    model = std::make_unique<ForgotPasswordModel>(ui.services(), otp);
    model->setPhone("09123456789");
    functions.executions.queue(ScriptedFunctions::success({{"expiresIn", c.expiresIn}}));
    model->submit();
    EXPECT_EQ(model->step() == Step::VerifyOtp, c.sent) << c.expiresIn.dump();
    EXPECT_EQ(model->resendSecondsLeft(), c.secondsLeft) << c.expiresIn.dump();
    if (!c.sent) {
      EXPECT_EQ(lastBar().text, "خطایی رخ داد؛ اتصال اینترنت را بررسی کنید.");
      EXPECT_EQ(lastBar().kind, Message::error);
    }
    EXPECT_FALSE(model->loading());
  }
}

TEST_F(ForgotPasswordModelTest, CodeStep) {
  struct Case {
    QString code;
    std::optional<testing::Outcome<AppwriteExecution>> reply;
    QString fieldError;
    QString message;
    Step stepAfter;
  };
  const Case cases[] = {
      {"123", std::nullopt, "کد تأیید را کامل وارد کنید.", "", Step::VerifyOtp},
      {"12345",
       ScriptedFunctions::failure(400, "INVALID_OTP", "کد اشتباه است.", {{"remainingAttempts", 3}}),
       "", "کد اشتباه است. (فرصت باقی‌مانده: 3)", Step::VerifyOtp},
      {"123456",
       ScriptedFunctions::failure(429, "TOO_MANY_ATTEMPTS", "تلاش‌ها تمام شد."), "",
       "تلاش‌ها تمام شد.", Step::VerifyOtp},
      {"123456", std::make_exception_ptr(std::runtime_error("boom")), "", "خطا در بررسی کد تأیید.",
       Step::VerifyOtp},
      {"123456", ScriptedFunctions::success({{"verificationTicket", "t-1"}}), "",
       "شماره موبایل تأیید شد. لطفاً رمز جدید را تعیین کنید.", Step::NewPassword},
  };
  for (const Case& c : cases) {
    model = std::make_unique<ForgotPasswordModel>(ui.services(), otp);
    reachCodeStep();
    const size_t callsBefore = functions.executions.calls.size();
    const size_t barsBefore = ui.snackBars->shown.size();
    model->setCode(c.code);
    if (c.reply) functions.executions.queue(*c.reply);
    model->submit();
    EXPECT_EQ(model->codeError(), c.fieldError) << c.code.toStdString();
    if (c.reply) {
      ASSERT_EQ(functions.executions.calls.size(), callsBefore + 1);
      EXPECT_EQ(lastCall().body["code"], c.code.toStdString());
      EXPECT_EQ(lastCall().body["purpose"], "forget");
      EXPECT_EQ(lastBar().text, c.message);
    } else {
      EXPECT_EQ(functions.executions.calls.size(), callsBefore);
      EXPECT_EQ(ui.snackBars->shown.size(), barsBefore);
    }
    EXPECT_EQ(model->step(), c.stepAfter) << c.code.toStdString();
    EXPECT_FALSE(model->loading());
  }
}

TEST_F(ForgotPasswordModelTest, PasswordRulesAndTheReset) {
  reachPasswordStep();
  model->setNewPassword("1234567");
  model->setConfirmPassword("1234567");
  model->submit();
  EXPECT_EQ(model->newPasswordError(), "رمز عبور باید حداقل ۸ کاراکتر باشد.");
  EXPECT_EQ(model->confirmPasswordError(), "");
  // Typing into the field takes its error away before the next press.
  model->setNewPassword("12345678");
  EXPECT_EQ(model->newPasswordError(), "");
  model->setNewPassword(" new pass ");
  model->setConfirmPassword(" new pass");
  model->submit();
  EXPECT_EQ(model->newPasswordError(), "");
  EXPECT_EQ(model->confirmPasswordError(), "رمز عبور و تکرار آن یکسان نیستند.");
  EXPECT_EQ(functions.executions.calls.size(), 2u);

  model->setConfirmPassword(" new pass ");
  model->submit();
  EXPECT_TRUE(model->loading());
  EXPECT_EQ(lastCall().what, "complete-password-reset-id");
  EXPECT_EQ(lastCall().body, Json::parse(R"({"phone":"09123456789","newPassword":" new pass ",
      "verificationTicket":"ticket-1"})"));
  functions.executions.answer(ScriptedFunctions::success(Json::object()));
  EXPECT_EQ(lastBar().text, "رمز عبور حساب با موفقیت بازنشانی شد.");
  EXPECT_EQ(lastBar().kind, Message::recoverySuccess);
  ASSERT_EQ(ui.navigator->pops.size(), 1u);
  EXPECT_EQ(ui.navigator->pops[0], QVariant(true));
}

TEST_F(ForgotPasswordModelTest, ResetFailures) {
  struct Case {
    testing::Outcome<AppwriteExecution> reply;
    QString message;
    Step stepAfter;
  };
  const Case cases[] = {
      {ScriptedFunctions::failure(400, "INVALID_OR_EXPIRED_TICKET", "Ticket نامعتبر است."),
       "Ticket نامعتبر است.", Step::EnterPhone},
      {ScriptedFunctions::failure(500, "PASSWORD_RESET_FAILED_AFTER_TICKET_CONSUMED", "خطا."),
       "خطا.", Step::EnterPhone},
      {ScriptedFunctions::failure(400, "INVALID_PASSWORD", "رمز ضعیف است."), "رمز ضعیف است.",
       Step::NewPassword},
      {std::make_exception_ptr(std::runtime_error("boom")), "خطا در بازنشانی رمز عبور.",
       Step::NewPassword},
  };
  for (const Case& c : cases) {
    model = std::make_unique<ForgotPasswordModel>(ui.services(), otp);
    reachPasswordStep();
    model->setNewPassword("password1");
    model->setConfirmPassword("password1");
    functions.executions.queue(c.reply);
    model->submit();
    EXPECT_EQ(lastBar().text, c.message);
    EXPECT_EQ(lastBar().kind, Message::error);
    EXPECT_EQ(model->step(), c.stepAfter);
    // The number stays filled in.
    EXPECT_EQ(model->phone(), "09123456789");
    EXPECT_FALSE(model->loading());
  }
  EXPECT_TRUE(ui.navigator->pops.empty());
}

TEST_F(ForgotPasswordModelTest, BackWalksTheStepsAndKeepsWhatWasEntered) {
  reachPasswordStep();
  model->setNewPassword("password1");
  model->back();
  EXPECT_EQ(model->step(), Step::VerifyOtp);
  EXPECT_TRUE(ui.navigator->pops.empty());
  EXPECT_EQ(ui.clock->liveTickers(), 1);  // the countdown keeps running
  model->back();
  EXPECT_EQ(model->step(), Step::EnterPhone);
  EXPECT_EQ(model->code(), "123456");
  EXPECT_EQ(model->newPassword(), "password1");
  model->back();
  ASSERT_EQ(ui.navigator->pops.size(), 1u);
  EXPECT_FALSE(ui.navigator->pops[0].isValid());
}

TEST_F(ForgotPasswordModelTest, APageClosedMidRequestDropsTheResult) {
  model->setPhone("09123456789");
  model->submit();
  model.reset();
  functions.executions.answer(ScriptedFunctions::success(Json::object()));
  EXPECT_EQ(ui.clock->liveTickers(), 0);
  EXPECT_TRUE(ui.snackBars->shown.empty());

  model = std::make_unique<ForgotPasswordModel>(ui.services(), otp);
  reachPasswordStep();
  model->setNewPassword("password1");
  model->setConfirmPassword("password1");
  model->submit();
  const size_t bars = ui.snackBars->shown.size();
  model.reset();
  functions.executions.answer(ScriptedFunctions::success(Json::object()));
  EXPECT_EQ(ui.snackBars->shown.size(), bars);
  EXPECT_TRUE(ui.navigator->pops.empty());
  EXPECT_EQ(ui.clock->liveTickers(), 0);
}

}  // namespace
}  // namespace tesmir::pages
