// The sign-in, registration and password recovery screens rendered off screen in their main
// states (empty, filled, invalid, busy, error), against scripted backend services, in the
// program's default window with the shell's snack bars drawn over them.
#include <gtest/gtest.h>

#include "pages/account_backend.h"
#include "pages/forgot_password_model.h"
#include "pages/login_model.h"
#include "pages/register_model.h"
#include "pages/testing/account_service_doubles.h"
#include "shell/shell.h"
#include "ui/testing/screen_renderer.h"
#include "ui/testing/ui_doubles.h"

namespace tesmir::pages {
namespace {

using testing::ScriptedAccount;
using testing::ScriptedFunctions;

class AccountScreensTest : public ::testing::Test {
 protected:
  // Screens created during the test take the scripted services. The destructor restores the shared
  // client and hides any snack bar left showing, because the shell instance outlives each test.
  AccountScreensTest() { AccountBackend::useForTests(&account, &functions); }
  ~AccountScreensTest() override {
    AccountBackend::useForTests(nullptr, nullptr);
    app::Shell::instance().snackBars()->hide();
  }
  // The doubles, but the shell's own snack bars, drawn by their host over the screen.
  static ui::UiServices withShellSnackBars(ui::UiServices services) {
    // Only the snack bars are swapped for the shell's own, so lastSnackBar reads what the real
    // host drew. Every other service stays a double.
    services.snackBars = app::Shell::instance().services().snackBars;
    return services;
  }

  // Loads the QML file, adds the snack bar host over it and settles. It returns the screen's model
  // property cast to Model, which is null for a wrong type or a missing property, so each test
  // asserts it.
  template <typename Model>
  Model* load(const char* file) {
    EXPECT_TRUE(screen.load(QString::fromLatin1(file)))
        << screen.warnings().join('\n').toStdString();
    EXPECT_TRUE(screen.addHost(QStringLiteral("SnackBarHost")));
    screen.settle();
    return qobject_cast<Model*>(screen.root()->property("model").value<QObject*>());
  }
  void expectTexts(std::initializer_list<const char*> texts) {
    for (const char* text : texts) EXPECT_TRUE(screen.showsText(QString::fromUtf8(text))) << text;
  }
  bool isEnabled(const char* objectName) {
    QQuickItem* item = screen.findItem(QString::fromLatin1(objectName));
    EXPECT_NE(item, nullptr) << objectName;
    // Walks up the parent chain and stops at the first disabled item, so a control inside a
    // disabled container counts as disabled.
    for (; item != nullptr; item = item->parentItem()) {
      if (!item->isEnabled()) return false;
    }
    return true;
  }
  // The message of the snack bar on screen, as drawn.
  QString lastSnackBar() const {
    QQuickItem* text = screen.findItem(QStringLiteral("snackBarText"));
    // Answers an empty text when no snack bar text item exists.
    return text == nullptr ? QString() : screen.drawnText(text);
  }

  ScriptedAccount account;
  ScriptedFunctions functions;
  ui::testing::UiDoubles doubles;
  // Members are built in declaration order, so doubles comes before scope, whose initializer reads
  // doubles.services().
  ui::testing::CurrentUiServicesScope scope{withShellSnackBars(doubles.services())};
  ui::testing::ScreenRenderer screen;
};

TEST_F(AccountScreensTest, SignIn) {
  LoginModel* model = load<LoginModel>("pages/LoginScreen.qml");
  ASSERT_NE(model, nullptr);
  screen.saveScreenshot("login_empty");
  expectTexts({"خوش آمدید", "برای ورود به Tesmir VPN، اطلاعات حسابت را وارد کن.",
               "ورود به حساب کاربری", "ایمیل", "رمز عبور", "رمز عبور را فراموش کرده‌اید؟",
               "ورود به حساب", "یا", "حساب کاربری ندارید؟ ثبت‌نام کنید",
               "ارتباط شما با رمزنگاری امن محافظت می‌شود"});
  // Right to left: the section's icon leads its title; the recovery link sits at the far left.
  EXPECT_TRUE(screen.readsBefore("lock_person", "ورود به حساب کاربری"));
  EXPECT_TRUE(screen.startsFromRight("ورود به حساب کاربری"));
  // A smaller x centre lies further left, so the recovery link must sit left of the section title.
  EXPECT_LT(screen.sceneRectOf("رمز عبور را فراموش کرده‌اید؟").center().x(),
            screen.sceneRectOf("ورود به حساب کاربری").center().x());
  // The whole first screen fits the program's default window, without scrolling.
  for (const char* text : {"ایمیل", "رمز عبور", "ورود به حساب", "رمز عبور را فراموش کرده‌اید؟",
                           "حساب کاربری ندارید؟ ثبت‌نام کنید",
                           "ارتباط شما با رمزنگاری امن محافظت می‌شود"}) {
    EXPECT_TRUE(screen.fitsInWindow(QString::fromUtf8(text))) << text;
  }

  // Both values fail their rules: "sara@" has no dot part, and seven characters are one short of
  // eight.
  model->setEmail("sara@");
  model->setPassword("1234567");
  model->login();
  screen.settle(300);
  expectTexts({"فرمت ایمیل معتبر نیست.", "رمز عبور باید حداقل ۸ کاراکتر باشد."});
  screen.saveScreenshot("login_invalid");

  model->setEmail("sara@example.com");
  model->setPassword("password1");
  // Showing the password in clear lets showsText find "password1" on screen.
  model->toggleObscurePassword();
  screen.settle(300);
  expectTexts({"sara@example.com", "password1"});
  // The corrected fields lost their errors.
  EXPECT_FALSE(screen.showsText("فرمت ایمیل معتبر نیست."));
  EXPECT_FALSE(screen.showsText("رمز عبور باید حداقل ۸ کاراکتر باشد."));
  screen.saveScreenshot("login_filled");

  // The valid submit starts a sign-in request that the scripted sessions hold until answered, so
  // the form stays disabled for the busy screenshot.
  model->login();
  screen.settle(300);
  EXPECT_FALSE(screen.showsText("فرمت ایمیل معتبر نیست."));
  EXPECT_FALSE(isEnabled("loginSubmit"));
  EXPECT_FALSE(isEnabled("loginEmailInput"));
  EXPECT_FALSE(isEnabled("loginRegister"));
  screen.saveScreenshot("login_busy");

  // A 401 invalid-credentials failure ends the request. The screen shows the wrong email or
  // password message and enables the form again.
  account.sessions.answer(ScriptedAccount::backendFailure(401, "user_invalid_credentials", "x"));
  screen.settle(300);
  EXPECT_EQ(lastSnackBar(), "ایمیل یا رمز عبور صحیح نیست.");
  EXPECT_TRUE(isEnabled("loginSubmit"));
  EXPECT_TRUE(isEnabled("loginEmailInput"));
  screen.saveScreenshot("login_error");
}

TEST_F(AccountScreensTest, Registration) {
  RegisterModel* model = load<RegisterModel>("pages/RegisterScreen.qml");
  ASSERT_NE(model, nullptr);
  screen.saveScreenshot("register_empty");
  expectTexts({"ساخت حساب کاربری", "حساب Tesmir خودت را بساز و اتصال امن را شروع کن.",
               "اطلاعات حساب", "شماره موبایل", "دریافت کد تأیید", "نام", "ایمیل", "رمز عبور",
               "تکرار رمز عبور", "ساخت حساب", "حساب کاربری دارید؟ وارد شوید",
               "اطلاعات شما با اتصال رمزنگاری‌شده محافظت می‌شود"});
  // The code field stays hidden until a code has been sent.
  EXPECT_FALSE(screen.showsText("کد تأیید پیامکی"));
  EXPECT_TRUE(screen.startsFromRight("اطلاعات حساب"));
  // The back arrow sits in the top right corner.
  EXPECT_TRUE(screen.startsFromRight("arrow_forward"));
  // Longer than the window: the form scrolls, and a scroll bar says so from the start.
  EXPECT_TRUE(screen.fitsInWindow("دریافت کد تأیید"));
  QQuickItem* cue = screen.findItem("scrollCue");
  ASSERT_NE(cue, nullptr);
  // A cue size below 1 means it covers only part of its track, so the form is longer than the
  // window.
  EXPECT_LT(cue->property("size").toReal(), 1);

  // Submitting the empty form shows every field's empty-value message at once.
  model->createAccount();
  screen.settle(300);
  expectTexts({"شماره موبایل را وارد کنید.", "نام را وارد کنید.", "ایمیل را وارد کنید.",
               "رمز عبور را وارد کنید.", "تکرار رمز عبور را وارد کنید."});
  screen.saveScreenshot("register_invalid");

  model->setPhone("09123456789");
  model->sendOtp();
  screen.settle(300);
  // While the code request runs, sending, going back and submitting are all disabled, and the busy
  // ring appears beside the unchanged label.
  EXPECT_FALSE(isEnabled("registerSendCode"));
  EXPECT_FALSE(isEnabled("registerBack"));
  // A request runs: creating the account waits too, and the sending button keeps its label.
  EXPECT_FALSE(isEnabled("registerSubmit"));
  EXPECT_TRUE(screen.showsText("دریافت کد تأیید"));
  EXPECT_NE(screen.findItem("busyRingForIcon"), nullptr);
  screen.saveScreenshot("register_sending_code");
  // An expiresIn of 65 seconds shows as 01:05 through formatMinutesSeconds.
  functions.executions.answer(ScriptedFunctions::success({{"expiresIn", 65}}));
  model->setCode("12345");
  screen.settle(300);
  expectTexts({"زمان باقی‌مانده: 01:05", "کد تأیید پیامکی", "ارسال مجدد کد", "تأیید شماره موبایل"});
  // The fields' errors of the first press went with the texts the user changed.
  EXPECT_FALSE(screen.showsText("شماره موبایل را وارد کنید."));
  screen.saveScreenshot("register_code_sent");

  // Advancing the fake clock the full 65 seconds expires the code, so verifying stays disabled
  // until a new code arrives.
  doubles.clock->advance(65);
  screen.settle(300);
  expectTexts({"زمان کد تمام شده؛ کد جدید دریافت کنید."});
  EXPECT_FALSE(isEnabled("registerVerifyCode"));
  screen.saveScreenshot("register_code_expired");

  // Both replies are queued ahead of the calls, to be taken in turn by sendOtp and then verifyOtp.
  functions.executions.queue(ScriptedFunctions::success({{"expiresIn", 120}}));
  model->sendOtp();
  model->setCode("123456");
  functions.executions.queue(ScriptedFunctions::success({{"verificationTicket", "t-1"}}));
  model->verifyOtp();
  model->setName("سارا");
  model->setEmail("sara@example.com");
  model->setPassword("password1");
  // The repeat differs from the password, so only the mismatch message appears beside the
  // verified-phone state.
  model->setConfirmPassword("password2");
  model->createAccount();
  screen.settle(300);
  expectTexts({"شماره موبایل تأیید شده است", "رمزهای عبور یکسان نیستند."});
  EXPECT_FALSE(screen.showsText("کد تأیید پیامکی"));
  EXPECT_FALSE(isEnabled("registerPhoneInput"));
  screen.saveScreenshot("register_verified");

  model->setConfirmPassword("password1");
  model->createAccount();
  screen.settle(300);
  EXPECT_FALSE(isEnabled("registerSubmit"));
  EXPECT_FALSE(isEnabled("registerNameInput"));
  screen.saveScreenshot("register_busy");
  // The 409 failure's own message is what the snack bar shows, and the submit button is enabled
  // again.
  functions.executions.answer(
      ScriptedFunctions::failure(409, "EMAIL_ALREADY_EXISTS", "این ایمیل قبلاً ثبت شده است."));
  screen.settle(300);
  EXPECT_EQ(lastSnackBar(), "این ایمیل قبلاً ثبت شده است.");
  EXPECT_TRUE(isEnabled("registerSubmit"));
  screen.saveScreenshot("register_error");
}

TEST_F(AccountScreensTest, PasswordRecovery) {
  ForgotPasswordModel* model = load<ForgotPasswordModel>("pages/ForgotPasswordPage.qml");
  ASSERT_NE(model, nullptr);
  screen.saveScreenshot("forgot_password_phone");
  expectTexts({"فراموشی رمز عبور", "شماره موبایل ثبت‌شده در حسابت را وارد کن تا کد تأیید ارسال شود.",
               "دریافت کد پیامکی", "شماره موبایل", "دریافت کد تایید",
               "رمز عبور خود را به یاد دارید؟ ورود"});
  EXPECT_TRUE(screen.startsFromRight("chevron_right"));

  // Ten digits without the leading zero fail recoveryPhoneRule, so the number is checked as typed,
  // not normalised first.
  model->setPhone("9123456789");
  model->submit();
  screen.settle(300);
  expectTexts({"شماره موبایل نامعتبر است (مثال: 09123456789)."});
  screen.saveScreenshot("forgot_password_invalid");

  model->setPhone("09123456789");
  model->submit();
  screen.settle(300);
  EXPECT_FALSE(isEnabled("forgotSubmit"));
  screen.saveScreenshot("forgot_password_busy");
  // An empty success object moves the page to the code step. The snack bar names the number and
  // the resend countdown starts at 60 seconds.
  functions.executions.answer(ScriptedFunctions::success(Json::object()));
  screen.settle(400);
  EXPECT_EQ(lastSnackBar(), "کد تأیید به شماره 09123456789 ارسال شد.");
  expectTexts({"تأیید شماره موبایل", "کد ارسال شده به شماره 09123456789 را وارد کن.",
               "تأیید احراز هویت", "کد ۶ رقمی", "ارسال مجدد کد تا 60 ثانیه دیگر",
               "بررسی کد و ادامه"});
  EXPECT_FALSE(screen.showsText("دریافت کد تایید"));
  screen.saveScreenshot("forgot_password_code");

  // After the 60 seconds pass, the resend link appears. The wrong-code failure's remainingAttempts
  // count is appended to its message in the snack bar.
  doubles.clock->advance(60);
  model->setCode("12345");
  functions.executions.queue(ScriptedFunctions::failure(400, "INVALID_OTP", "کد تأیید اشتباه است.",
                                                        {{"remainingAttempts", 3}}));
  model->submit();
  screen.settle(300);
  expectTexts({"ارسال مجدد پیامک"});
  EXPECT_TRUE(screen.readsBefore("refresh", "ارسال مجدد پیامک"));
  EXPECT_EQ(lastSnackBar(), "کد تأیید اشتباه است. (فرصت باقی‌مانده: 3)");
  screen.saveScreenshot("forgot_password_code_error");

  // The first submit sends the five-character code, which passes the four-character minimum, and
  // reaches the new-password step. The second submit has a four-character password and a different
  // repeat, so both recovery rules fail.
  functions.executions.queue(ScriptedFunctions::success({{"verificationTicket", "t-1"}}));
  model->submit();
  model->setNewPassword("1234");
  model->setConfirmPassword("12345");
  model->submit();
  screen.settle(400);
  expectTexts({"تعیین رمز جدید", "رمز عبور جدید را با حداقل ۸ کاراکتر وارد کن.", "تنظیم رمز عبور",
               "رمز عبور جدید", "تکرار رمز عبور جدید", "تغییر رمز عبور",
               "رمز عبور باید حداقل ۸ کاراکتر باشد.", "رمز عبور و تکرار آن یکسان نیستند."});
  screen.saveScreenshot("forgot_password_new_password");
}

}  // namespace
}  // namespace tesmir::pages
