/*
 * Backs the registration screen with a phone-first flow: sendOtp asks the OTP service for an SMS
 * code and starts a one-second countdown, verifyOtp trades a six-digit code for a verification
 * ticket, and createAccount validates the form, completes registration with that ticket and signs
 * the new account in. Each public action is ignored while any of the three busy flags is set. Each
 * private step runs as a coroutine that rechecks a QPointer to itself after every await, so a
 * screen closed mid-request drops the reply. Editing the phone number discards the sent code, the
 * countdown and the ticket, and a field's error lasts only until that field changes.
 */
#include "pages/register_model.h"

#include <QPointer>

#include "backend/backend_error.h"
#include "models/lenient_json.h"
#include "pages/account_backend.h"
#include "pages/account_field_rules.h"
#include "pages/account_snack_bars.h"
#include "pages/property_setter.h"

namespace tesmir::pages {

namespace {

// Sent as the purpose of every OTP request here; the tests expect it in each request body as
// "purpose":"register".
const char* const kPurpose = "register";
// A code lives this long when the server does not say.
constexpr int kDefaultOtpSeconds = 120;

}  // namespace

// QML creates the element through this parent-only constructor, so it fetches the current UI
// services, a new OtpService over the account backend's functions and the shared account service,
// then delegates to the injecting constructor that the tests use.
RegisterModel::RegisterModel(QObject* parent)
    : RegisterModel(ui::UiServices::current(),
                    std::make_shared<OtpService>(AccountBackend::functions()),
                    AccountBackend::account(), parent) {}

// Takes its collaborators from the caller; the OtpService is held by shared_ptr so a running
// request can keep its own copy alive after the model is gone.
RegisterModel::RegisterModel(ui::UiServices ui, std::shared_ptr<OtpService> otp,
                             AccountService& account, QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _otp(std::move(otp)), _account(account) {}

RegisterModel::~RegisterModel() = default;

// A field's error belongs to the text it was found in: it goes as soon as the text changes, and
// the next submit checks again.
void RegisterModel::_clearError(QString& error) {
  // Returning early keeps errorsChanged from firing on every keystroke when the field has no error
  // to clear.
  if (error.isEmpty()) return;
  error.clear();
  emit errorsChanged();
}

void RegisterModel::setPhone(const QString& phone) {
  // The early return keeps a repeated identical value from wiping the error or the code state.
  if (phone == _phone) return;
  _phone = phone;
  emit phoneChanged();
  _clearError(_phoneError);
  // The sent code and any ticket were issued for the old number, so they are thrown away along
  // with the countdown; when neither is set there is nothing to reset.
  if (_otpSent || _isPhoneVerified) _clearOtpVerificationState();
}

void RegisterModel::setCode(const QString& code) {
  // The code has no field error, so unlike the other setters this one only stores the value and
  // signals.
  assign(this, _code, code, &RegisterModel::codeChanged);
}

void RegisterModel::setName(const QString& name) {
  // The equality check comes first so _clearError runs only on a real change, not on a write of
  // the same text; the next three setters follow the same pattern.
  if (name == _name) return;
  assign(this, _name, name, &RegisterModel::nameChanged);
  _clearError(_nameError);
}

void RegisterModel::setEmail(const QString& email) {
  if (email == _email) return;
  assign(this, _email, email, &RegisterModel::emailChanged);
  _clearError(_emailError);
}

void RegisterModel::setPassword(const QString& password) {
  if (password == _password) return;
  assign(this, _password, password, &RegisterModel::passwordChanged);
  _clearError(_passwordError);
}

void RegisterModel::setConfirmPassword(const QString& confirmPassword) {
  if (confirmPassword == _confirmPassword) return;
  assign(this, _confirmPassword, confirmPassword, &RegisterModel::confirmPasswordChanged);
  _clearError(_confirmPasswordError);
}

QString RegisterModel::otpRemainingTime() const {
  // Formats the countdown for display; the tests expect 120 seconds to read 02:00 and 65 to read
  // 01:05.
  return formatMinutesSeconds(_otpRemainingSeconds);
}

void RegisterModel::toggleObscurePassword() {
  assign(this, _obscurePassword, !_obscurePassword, &RegisterModel::obscurePasswordChanged);
}

void RegisterModel::toggleObscureConfirmPassword() {
  assign(this, _obscureConfirmPassword, !_obscureConfirmPassword,
         &RegisterModel::obscureConfirmPasswordChanged);
}

void RegisterModel::sendOtp() {
  // The coroutine is started and its task dropped; the busy guard keeps a second send from
  // overlapping a pending one, because the flag is set before the first await.
  if (!busy()) _sendOtp();
}

void RegisterModel::verifyOtp() {
  if (!busy()) _verifyOtp();
}

void RegisterModel::createAccount() {
  // The same guard means a double tap on create cannot submit the registration twice while the
  // first attempt is in flight.
  if (!busy()) _register();
}

void RegisterModel::goBackToLogin() {
  // Pops without a result, so the sign-in screen receives no value; while a request runs, back
  // does nothing.
  if (!busy()) _ui.navigator->pop();
}

void RegisterModel::_setBusyFlag(bool& flag, bool value, void (RegisterModel::*changed)()) {
  // busy is the OR of three flags, so it is sampled around the change and busyChanged fires only
  // when the aggregate flips: setting _isSendingOtp while idle turns busy from false to true and
  // signals, but clearing one flag while another is still set does not.
  const bool wasBusy = busy();
  assign(this, flag, value, changed);
  if (busy() != wasBusy) emit busyChanged();
}

void RegisterModel::_setPhoneVerified(bool verified) {
  assign(this, _isPhoneVerified, verified, &RegisterModel::phoneVerifiedChanged);
}

void RegisterModel::_setOtpSent(bool sent) {
  assign(this, _otpSent, sent, &RegisterModel::otpSentChanged);
}

void RegisterModel::_setOtpRemainingSeconds(int seconds) {
  assign(this, _otpRemainingSeconds, seconds, &RegisterModel::otpRemainingSecondsChanged);
}

void RegisterModel::_showError(const QString& message) {
  _ui.snackBars->show(accountErrorBar(message));
}

void RegisterModel::_showSuccess(const QString& message) {
  _ui.snackBars->show(registrationSuccessBar(message));
}

bool RegisterModel::_validateForm() {
  // The phone rule sees the normalised number, the form that is sent to the server, while the
  // other rules see the raw text.
  _phoneError = registerPhoneRule(normalizePhone(_phone));
  _nameError = nameRule(_name);
  _emailError = emailRule(_email);
  _passwordError = passwordRule(_password);
  _confirmPasswordError = confirmPasswordRule(_confirmPassword, _password);
  emit errorsChanged();
  // The results are combined only after every rule has run, so each bad field shows its error
  // after one submit, and a single errorsChanged covers the whole batch.
  return _phoneError.isEmpty() && _nameError.isEmpty() && _emailError.isEmpty() &&
         _passwordError.isEmpty() && _confirmPasswordError.isEmpty();
}

void RegisterModel::_startOtpTimer(int seconds) {
  // Dropping the previous ticker first means a resend leaves only one countdown running.
  _otpTimer.reset();
  _setOtpRemainingSeconds(seconds);
  _setOtpSent(true);
  // The callback captures this; the ticker is owned only by _otpTimer, which is destroyed with the
  // model, so ticks stop when the model goes.
  _otpTimer = _ui.clock->everySecond([this] { _onOtpTick(); });
}

void RegisterModel::_onOtpTick() {
  // The last tick both zeroes the count and stops the ticker: starting from 3, the ticks leave 2
  // and then 1, and the third tick finds 1, drops the ticker and sets 0, so no ticker idles at
  // zero. _otpSent is left true, which lets the view tell an expired code from none sent.
  if (_otpRemainingSeconds > 1) {
    _setOtpRemainingSeconds(_otpRemainingSeconds - 1);
  } else {
    _otpTimer.reset();
    _setOtpRemainingSeconds(0);
  }
}

void RegisterModel::_clearOtpVerificationState() {
  // Returns the number to its unproved state: no countdown, no sent code, no ticket, and an empty
  // code field set through setCode so that codeChanged fires.
  _otpTimer.reset();
  _setPhoneVerified(false);
  _setOtpSent(false);
  _setOtpRemainingSeconds(0);
  setCode(QString());
  _verificationTicket.reset();
}

QCoro::Task<void> RegisterModel::_sendOtp() {
  // The number is normalised before both the rule and the request, so differently typed forms of
  // one number reach the server in the same form.
  const QString phone = normalizePhone(_phone);
  // A bad number is reported without setting busy and without sending anything.
  if (const QString problem = registerPhoneRule(phone); !problem.isEmpty()) {
    _showError(problem);
    co_return;
  }
  emit focusReleased();
  // The busy flag is set before the await, which is what makes the public guard effective; any
  // earlier verification and typed code are dropped because a new code replaces them.
  _setBusyFlag(_isSendingOtp, true, &RegisterModel::sendingOtpChanged);
  _setPhoneVerified(false);
  _verificationTicket.reset();
  setCode(QString());

  // The model may be destroyed while a request is awaited, which turns self null; the local copy
  // of the service pointer keeps the OtpService alive for the rest of the request.
  QPointer<RegisterModel> self(this);
  std::shared_ptr<OtpService> otp = _otp;
  try {
    QCoro::Task<Json> request = otp->sendOtp(phone.toStdString(), kPurpose);
    const Json reply = co_await std::move(request);
    if (!self) co_return;
    // expiresIn is read only from an object reply, and a missing or unreadable value falls back to
    // the default; the tests see "90" as 90, 59.9 as 59 and "soon" as 120 seconds.
    const Json expiresIn = reply.is_object() ? reply.value("expiresIn", Json()) : Json();
    _startOtpTimer(
        static_cast<int>(lenient::readOptionalInt(expiresIn).value_or(kDefaultOtpSeconds)));
    _showSuccess(QStringLiteral("کد تأیید با موفقیت پیامک شد."));
  } catch (const OtpException& error) {
    if (!self) co_return;
    _showError(QString::fromStdString(error.message()));
  } catch (const std::exception&) {
    if (!self) co_return;
    _showError(QStringLiteral("ارسال کد تأیید ناموفق بود. لطفاً دوباره تلاش کنید."));
  }
  // Busy ends on every path where the model still exists, success or failure; a destroyed model is
  // not touched.
  if (self) _setBusyFlag(_isSendingOtp, false, &RegisterModel::sendingOtpChanged);
}

QCoro::Task<void> RegisterModel::_verifyOtp() {
  const QString phone = normalizePhone(_phone);
  if (const QString problem = registerPhoneRule(phone); !problem.isEmpty()) {
    _showError(problem);
    co_return;
  }
  // An expired countdown refuses the code before it is checked or sent, so a stale code never
  // reaches the server.
  if (_otpRemainingSeconds <= 0) {
    _showError(QStringLiteral("زمان کد تمام شده است؛ لطفاً یک کد جدید دریافت کنید."));
    co_return;
  }
  // Surrounding spaces are dropped, so " 123456 " passes; the tests show that six Persian digits
  // are refused.
  const QString code = _code.trimmed();
  if (!isSixDigitCode(code)) {
    _showError(QStringLiteral("کد تأیید باید شامل ۶ رقم باشد."));
    co_return;
  }
  emit focusReleased();
  _setBusyFlag(_isVerifyingOtp, true, &RegisterModel::verifyingOtpChanged);

  QPointer<RegisterModel> self(this);
  std::shared_ptr<OtpService> otp = _otp;
  try {
    QCoro::Task<VerifyOtpResult> request =
        otp->verifyOtp(code.toStdString(), phone.toStdString(), kPurpose);
    const VerifyOtpResult result = co_await std::move(request);
    if (!self) co_return;
    // Once the number is verified, the countdown stops and otpSent is cleared, leaving only the
    // verified state in the view; the ticket is kept for createAccount.
    _otpTimer.reset();
    _setPhoneVerified(true);
    _setOtpSent(false);
    _setOtpRemainingSeconds(0);
    _verificationTicket = result.verificationTicket;
    _showSuccess(QStringLiteral("شماره موبایل با موفقیت تأیید شد."));
  } catch (const OtpException& error) {
    if (!self) co_return;
    _showError(QString::fromStdString(error.message()));
  } catch (const std::exception&) {
    if (!self) co_return;
    _showError(QStringLiteral("تأیید کد ناموفق بود. لطفاً دوباره تلاش کنید."));
  }
  if (self) _setBusyFlag(_isVerifyingOtp, false, &RegisterModel::verifyingOtpChanged);
}

QCoro::Task<void> RegisterModel::_register() {
  // The form rules are checked before verification, so field errors show even when the number is
  // unproved.
  if (!_validateForm()) co_return;
  // Both the flag and the ticket are needed; each is cleared when the number changes or when a
  // ticket is reported unusable.
  if (!_isPhoneVerified || !_verificationTicket) {
    _showError(QStringLiteral("ابتدا شماره موبایل خود را با کد پیامکی تأیید کنید."));
    co_return;
  }
  emit focusReleased();
  _setBusyFlag(_isLoading, true, &RegisterModel::loadingChanged);

  QPointer<RegisterModel> self(this);
  std::shared_ptr<OtpService> otp = _otp;
  // Held as a local reference so it is not reached through the model after an await; the account
  // service must outlive the request.
  AccountService& account = _account;
  // Email and password are copied before the first await, so the sign-in after registration uses
  // exactly the registered values, with the email trimmed and lowercased, and reads no members of
  // a model that may be gone.
  const std::string email = _email.trimmed().toLower().toStdString();
  const std::string password = _password.toStdString();
  try {
    QCoro::Task<CompleteRegistrationResult> registration =
        otp->completeRegistration(email, _name.trimmed().toStdString(), password,
                                  normalizePhone(_phone).toStdString(), *_verificationTicket);
    co_await std::move(registration);
    if (!self) co_return;
    // Sign-in starts only after registration returns, and the screen stays open until it succeeds.
    QCoro::Task<AppwriteSession> signIn = account.createEmailPasswordSession(email, password);
    co_await std::move(signIn);
    if (!self) co_return;
    _verificationTicket.reset();
    _showSuccess(QStringLiteral("حساب شما با موفقیت ساخته شد."));
    // Signed in: the sign-in screen below decides what is shown next.
    _ui.navigator->pop(true);
  } catch (const OtpException& error) {
    if (!self) co_return;
    _showError(QString::fromStdString(error.message()));
    // These two codes mean the ticket can no longer be used, so the number must be proved again;
    // other failures keep the verification for a retry.
    if (error.code() == "INVALID_OR_EXPIRED_TICKET" ||
        error.code() == "REGISTRATION_FAILED_AFTER_TICKET_CONSUMED") {
      _clearOtpVerificationState();
    }
  } catch (const BackendError& error) {
    if (!self) co_return;
    // An empty or absent message falls back to a text for an account that was created but whose
    // automatic sign-in failed, which is what the tests expect for a sign-in refused without a
    // message.
    const std::string message = error.message().value_or("");
    _showError(message.empty()
                   ? QStringLiteral("حساب ساخته شد، اما ورود خودکار به حساب ناموفق بود.")
                   : QString::fromStdString(message));
  } catch (const std::exception&) {
    if (!self) co_return;
    _showError(QStringLiteral("ثبت‌نام ناموفق بود. لطفاً دوباره تلاش کنید."));
  }
  if (self) _setBusyFlag(_isLoading, false, &RegisterModel::loadingChanged);
}

}  // namespace tesmir::pages
