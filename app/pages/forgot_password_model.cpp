#include "pages/forgot_password_model.h"

#include <QPointer>

#include "models/lenient_json.h"
#include "pages/account_backend.h"
#include "pages/account_field_rules.h"
#include "pages/account_snack_bars.h"
#include "pages/property_setter.h"

namespace tesmir::pages {

namespace {

const char* const kPurpose = "forget";
// Seconds before another code may be asked for, when the server does not say.
constexpr int kDefaultResendSeconds = 60;

// Only the digits 0-9, at most `length` of them.
QString digitsOnly(const QString& text, int length) {
  QString digits;
  for (const QChar c : text) {
    if (c >= u'0' && c <= u'9' && digits.length() < length) digits += c;
  }
  return digits;
}

// The reply's "message", or `fallback` when it has none.
QString replyMessage(const Json& reply, const QString& fallback) {
  if (!reply.is_object() || !reply.contains("message") || reply["message"].is_null()) {
    return fallback;
  }
  const QString message = QString::fromStdString(lenient::textForm(reply["message"]));
  return message.isEmpty() ? fallback : message;
}

// The reply's "expiresIn": an integer, kDefaultResendSeconds when missing; any other kind of
// value is a failure of the request.
int expiresInOf(const Json& reply) {
  if (!reply.is_object() || !reply.contains("expiresIn") || reply["expiresIn"].is_null()) {
    return kDefaultResendSeconds;
  }
  const Json& value = reply["expiresIn"];
  if (!value.is_number_integer()) throw std::runtime_error("expiresIn is not an integer");
  return static_cast<int>(value.get<std::int64_t>());
}

}  // namespace

ForgotPasswordModel::ForgotPasswordModel(QObject* parent)
    : ForgotPasswordModel(ui::UiServices::current(),
                          std::make_shared<OtpService>(AccountBackend::functions()), parent) {}

ForgotPasswordModel::ForgotPasswordModel(ui::UiServices ui, std::shared_ptr<OtpService> otp,
                                         QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _otp(std::move(otp)) {}

ForgotPasswordModel::~ForgotPasswordModel() = default;

// A field's error belongs to the text it was found in: it goes as soon as the text changes, and
// the next submit checks again.
void ForgotPasswordModel::_setField(QString& field, const QString& text, QString& error,
                                    void (ForgotPasswordModel::*changed)()) {
  if (field == text) return;
  assign(this, field, text, changed);
  if (error.isEmpty()) return;
  error.clear();
  emit errorsChanged();
}

void ForgotPasswordModel::setPhone(const QString& phone) {
  _setField(_phone, digitsOnly(phone, kPhoneLength), _phoneError, &ForgotPasswordModel::phoneChanged);
}

void ForgotPasswordModel::setCode(const QString& code) {
  _setField(_code, digitsOnly(code, kCodeLength), _codeError, &ForgotPasswordModel::codeChanged);
}

void ForgotPasswordModel::setNewPassword(const QString& password) {
  _setField(_newPassword, password, _newPasswordError, &ForgotPasswordModel::newPasswordChanged);
}

void ForgotPasswordModel::setConfirmPassword(const QString& password) {
  _setField(_confirmPassword, password, _confirmPasswordError,
            &ForgotPasswordModel::confirmPasswordChanged);
}

void ForgotPasswordModel::toggleObscureNewPassword() {
  assign(this, _obscureNewPassword, !_obscureNewPassword,
         &ForgotPasswordModel::obscureNewPasswordChanged);
}

void ForgotPasswordModel::toggleObscureConfirmPassword() {
  assign(this, _obscureConfirmPassword, !_obscureConfirmPassword,
         &ForgotPasswordModel::obscureConfirmPasswordChanged);
}

void ForgotPasswordModel::submit() {
  if (_isLoading) return;
  switch (_step) {
    case Step::EnterPhone:
      _handleSendOtp();
      break;
    case Step::VerifyOtp:
      _handleVerifyOtp();
      break;
    case Step::NewPassword:
      _handleResetPassword();
      break;
  }
}

void ForgotPasswordModel::resendOtp() {
  if (_isLoading || !_canResend || _step != Step::VerifyOtp) return;
  _handleSendOtp();
}

void ForgotPasswordModel::back() {
  // Going back keeps the fields, the countdown and the ticket.
  switch (_step) {
    case Step::EnterPhone:
      closePage();
      break;
    case Step::VerifyOtp:
      _setStep(Step::EnterPhone);
      break;
    case Step::NewPassword:
      _setStep(Step::VerifyOtp);
      break;
  }
}

void ForgotPasswordModel::closePage() { _ui.navigator->pop(); }

void ForgotPasswordModel::_setStep(Step step) {
  assign(this, _step, step, &ForgotPasswordModel::stepChanged);
}

void ForgotPasswordModel::_setLoading(bool loading) {
  assign(this, _isLoading, loading, &ForgotPasswordModel::loadingChanged);
}

void ForgotPasswordModel::_setResendSecondsLeft(int seconds) {
  assign(this, _resendSecondsLeft, seconds, &ForgotPasswordModel::resendSecondsLeftChanged);
}

void ForgotPasswordModel::_setCanResend(bool canResend) {
  assign(this, _canResend, canResend, &ForgotPasswordModel::canResendChanged);
}

void ForgotPasswordModel::_showSnackBar(const QString& message, bool isError) {
  _ui.snackBars->show(recoveryBar(message, isError));
}

void ForgotPasswordModel::_startResendTimer(int seconds) {
  _resendTimer.reset();
  _setResendSecondsLeft(seconds > 0 ? seconds : kDefaultResendSeconds);
  _setCanResend(false);
  _resendTimer = _ui.clock->everySecond([this] { _onResendTick(); });
}

void ForgotPasswordModel::_onResendTick() {
  if (_resendSecondsLeft < 2) {
    _resendTimer.reset();
    _setResendSecondsLeft(0);
    _setCanResend(true);
  } else {
    _setResendSecondsLeft(_resendSecondsLeft - 1);
  }
}

QCoro::Task<void> ForgotPasswordModel::_handleSendOtp() {
  if (_step == Step::EnterPhone) {
    _phoneError = recoveryPhoneRule(_phone);
    emit errorsChanged();
    if (!_phoneError.isEmpty()) co_return;
  }
  emit focusReleased();
  _setLoading(true);

  QPointer<ForgotPasswordModel> self(this);
  std::shared_ptr<OtpService> otp = _otp;
  const QString phone = _phone.trimmed();
  try {
    QCoro::Task<Json> request = otp->sendOtp(phone.toStdString(), kPurpose);
    const Json reply = co_await std::move(request);
    if (!self) co_return;
    _startResendTimer(expiresInOf(reply));
    _setStep(Step::VerifyOtp);
    _showSnackBar(replyMessage(reply, QStringLiteral("کد تأیید به شماره ") + phone +
                                          QStringLiteral(" ارسال شد.")),
                  false);
  } catch (const OtpException& error) {
    if (!self) co_return;
    _showSnackBar(QString::fromStdString(error.message()), true);
  } catch (const std::exception&) {
    if (!self) co_return;
    _showSnackBar(QStringLiteral("خطایی رخ داد؛ اتصال اینترنت را بررسی کنید."), true);
  }
  if (self) _setLoading(false);
}

QCoro::Task<void> ForgotPasswordModel::_handleVerifyOtp() {
  _codeError = recoveryCodeRule(_code);
  emit errorsChanged();
  if (!_codeError.isEmpty()) co_return;
  emit focusReleased();
  _setLoading(true);

  QPointer<ForgotPasswordModel> self(this);
  std::shared_ptr<OtpService> otp = _otp;
  try {
    QCoro::Task<VerifyOtpResult> request =
        otp->verifyOtp(_code.trimmed().toStdString(), _phone.trimmed().toStdString(), kPurpose);
    const VerifyOtpResult result = co_await std::move(request);
    if (!self) co_return;
    _verificationTicket = result.verificationTicket;
    _setStep(Step::NewPassword);
    _showSnackBar(QStringLiteral("شماره موبایل تأیید شد. لطفاً رمز جدید را تعیین کنید."), false);
  } catch (const OtpException& error) {
    if (!self) co_return;
    QString message = QString::fromStdString(error.message());
    if (error.remainingAttempts()) {
      message += QStringLiteral(" (فرصت باقی‌مانده: %1)").arg(*error.remainingAttempts());
    }
    _showSnackBar(message, true);
  } catch (const std::exception&) {
    if (!self) co_return;
    _showSnackBar(QStringLiteral("خطا در تأیید کد پیامکی."), true);
  }
  if (self) _setLoading(false);
}

QCoro::Task<void> ForgotPasswordModel::_handleResetPassword() {
  _newPasswordError = newPasswordRule(_newPassword);
  _confirmPasswordError = repeatNewPasswordRule(_confirmPassword, _newPassword);
  emit errorsChanged();
  if (!_newPasswordError.isEmpty() || !_confirmPasswordError.isEmpty()) co_return;
  emit focusReleased();
  _setLoading(true);

  QPointer<ForgotPasswordModel> self(this);
  std::shared_ptr<OtpService> otp = _otp;
  try {
    QCoro::Task<Json> request =
        otp->resetPassword(_newPassword.toStdString(), _phone.trimmed().toStdString(),
                           _verificationTicket.value_or(""));
    const Json reply = co_await std::move(request);
    if (!self) co_return;
    _showSnackBar(replyMessage(reply, QStringLiteral("رمز عبور حساب با موفقیت بازنشانی شد.")),
                  false);
    _ui.navigator->pop(true);
  } catch (const OtpException& error) {
    if (!self) co_return;
    _showSnackBar(QString::fromStdString(error.message()), true);
    if (error.code() == "INVALID_OR_EXPIRED_TICKET" ||
        error.code() == "PASSWORD_RESET_FAILED_AFTER_TICKET_CONSUMED") {
      _setStep(Step::EnterPhone);
    }
  } catch (const std::exception&) {
    if (!self) co_return;
    _showSnackBar(QStringLiteral("خطا در تغییر رمز عبور. مجدداً تلاش کنید."), true);
  }
  if (self) _setLoading(false);
}

}  // namespace tesmir::pages
