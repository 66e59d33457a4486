// The registration and password recovery pages against a real devserver over loopback, when the
// server uses up the verification ticket and then fails (armed through its test endpoint
// /__test/fail-after-ticket): the page shows the server's message in red and sends the user
// back to prove the number again; a second try with a new code goes through.

#include <gtest/gtest.h>

#include "backend/appwrite_config.h"
#include "backend/testing/memory_credential_store.h"
#include "corvane_testing/qt_test_loop.h"
#include "devserver_process.h"
#include "pages/forgot_password_model.h"
#include "pages/register_model.h"
#include "services/otp_service.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using corvane::testing::runUntil;

class AccountPagesStory : public ::testing::Test {
 protected:
  AccountPagesStory() { corvane::testing::ensureApplication(); }

  // The code devserver "sent" last to the phone.
  QString lastCode(const QString& phone) {
    const Json sms = server.getJson(QStringLiteral("/__test/sms?phone=") + phone);
    const Json& messages = sms["messages"];
    if (!messages.is_array() || messages.empty()) return {};
    return QString::fromStdString(messages.back()["code"].get<std::string>());
  }
  // The next call of the function uses up its ticket and then fails.
  void armFailureAfterTicket(const std::string& function) {
    server.postJson(QStringLiteral("/__test/fail-after-ticket"), Json{{"function", function}});
  }
  void expectRedMessage(const QString& text) {
    ASSERT_FALSE(ui.snackBars->shown.empty());
    EXPECT_EQ(ui.snackBars->last().text, text);
    EXPECT_EQ(ui.snackBars->last().kind, ui::ViewState::Message::error);
  }
  // The page closed itself with true: the account was made, or the password set.
  void expectClosedWithSuccess() {
    ASSERT_EQ(ui.navigator->pops.size(), 1u) << ui.snackBars->last().text.toStdString();
    EXPECT_TRUE(ui.navigator->pops[0].toBool());
  }
  // Past the wait before another code may go to the same number.
  void advanceClock(int seconds) {
    server.postJson(QStringLiteral("/__test/clock"), Json{{"advanceSeconds", seconds}});
  }

  tesmir::testing::DevServerProcess server;
  AppwriteConfig backend{server.settings(),
                         std::make_shared<tesmir::testing::MemoryCredentialStore>()};
  std::shared_ptr<OtpService> otp = std::make_shared<OtpService>(backend.functions());
  ui::testing::UiDoubles ui;
};

TEST_F(AccountPagesStory, RegistrationFailedAfterTheTicketWasUsedAsksForTheNumberAgain) {
  const QString phone = QStringLiteral("09351112233");
  RegisterModel page(ui.services(), otp, backend.account());
  const auto proveNumber = [&] {
    page.setPhone(phone);
    page.sendOtp();
    ASSERT_TRUE(runUntil([&] { return !page.sendingOtp(); }));
    ASSERT_TRUE(page.otpSent()) << ui.snackBars->last().text.toStdString();
    page.setCode(lastCode(phone));
    page.verifyOtp();
    ASSERT_TRUE(runUntil([&] { return !page.verifyingOtp(); }));
    ASSERT_TRUE(page.phoneVerified()) << ui.snackBars->last().text.toStdString();
  };
  proveNumber();
  page.setName(QStringLiteral("سارا"));
  page.setEmail(QStringLiteral("sara@tesmir.test"));
  page.setPassword(QStringLiteral("sara-password"));
  page.setConfirmPassword(QStringLiteral("sara-password"));

  armFailureAfterTicket("complete-registration");
  page.createAccount();
  ASSERT_TRUE(runUntil([&] { return !page.loading(); }));
  expectRedMessage(
      QStringLiteral("ساخت حساب پس از مصرف تأیید شماره ناموفق بود؛ لطفاً دوباره کد دریافت کنید."));
  // The number must be proved again; the rest of the form stays.
  EXPECT_FALSE(page.phoneVerified());
  EXPECT_FALSE(page.otpSent());
  EXPECT_TRUE(page.code().isEmpty());
  EXPECT_EQ(page.email(), QStringLiteral("sara@tesmir.test"));
  EXPECT_TRUE(ui.navigator->pops.empty());

  advanceClock(61);
  proveNumber();
  page.createAccount();
  ASSERT_TRUE(runUntil([&] { return !page.loading(); }));
  expectClosedWithSuccess();
}

TEST_F(AccountPagesStory, PasswordResetFailedAfterTheTicketWasUsedGoesBackToTheNumber) {
  using Step = ForgotPasswordModel::Step;
  const QString phone = QStringLiteral("09120000001");  // the seeded demo user
  ForgotPasswordModel page(ui.services(), otp);
  const auto reachNewPassword = [&] {
    page.setPhone(phone);
    page.submit();
    ASSERT_TRUE(runUntil([&] { return !page.loading(); }));
    ASSERT_EQ(page.step(), Step::VerifyOtp) << ui.snackBars->last().text.toStdString();
    page.setCode(lastCode(phone));
    page.submit();
    ASSERT_TRUE(runUntil([&] { return !page.loading(); }));
    ASSERT_EQ(page.step(), Step::NewPassword) << ui.snackBars->last().text.toStdString();
    page.setNewPassword(QStringLiteral("fresh-password"));
    page.setConfirmPassword(QStringLiteral("fresh-password"));
  };
  reachNewPassword();

  armFailureAfterTicket("complete-password-reset-id");
  page.submit();
  ASSERT_TRUE(runUntil([&] { return !page.loading(); }));
  expectRedMessage(QStringLiteral(
      "تغییر رمز عبور پس از مصرف تأیید شماره ناموفق بود؛ لطفاً دوباره کد دریافت کنید."));
  EXPECT_EQ(page.step(), Step::EnterPhone);
  EXPECT_EQ(page.phone(), phone);
  EXPECT_TRUE(ui.navigator->pops.empty());

  advanceClock(61);
  reachNewPassword();
  page.submit();
  ASSERT_TRUE(runUntil([&] { return !page.loading(); }));
  expectClosedWithSuccess();
}

}  // namespace
}  // namespace tesmir::pages
