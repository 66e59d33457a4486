/*
 * Declares the QML-exposed model of the registration form: text fields with per-field error
 * strings, three busy flags folded into busy, the OTP countdown and the password visibility
 * toggles. The invokable actions start private coroutines that must succeed in order: a code must
 * be sent before it is verified, and the number must be verified, with its ticket, before the
 * account is created. Writes from the view go through setters that clear stale errors and, for the
 * phone, any verification already made. Results come back through the change signals and snack
 * bars.
 */
#pragma once

// The registration screen: the user proves a mobile number with an SMS code ("register"), then
// gives a name, an e-mail address and a password; "complete-registration" creates the account
// with the verification ticket and the new account is signed in at once. The screen then closes
// with true, which the sign-in screen that opened it takes as a successful sign-in.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "backend/account_service.h"
#include "services/otp_service.h"
#include "ui/ui_services.h"

namespace tesmir::pages {

// Every property is read-only from QML except the six text fields; the five errors share one
// errorsChanged signal, and otpRemainingTime is refreshed by otpRemainingSecondsChanged.
class RegisterModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY
                 confirmPasswordChanged)
  Q_PROPERTY(QString phoneError READ phoneError NOTIFY errorsChanged)
  Q_PROPERTY(QString nameError READ nameError NOTIFY errorsChanged)
  Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
  Q_PROPERTY(QString confirmPasswordError READ confirmPasswordError NOTIFY errorsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool sendingOtp READ sendingOtp NOTIFY sendingOtpChanged)
  Q_PROPERTY(bool verifyingOtp READ verifyingOtp NOTIFY verifyingOtpChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool phoneVerified READ phoneVerified NOTIFY phoneVerifiedChanged)
  Q_PROPERTY(bool otpSent READ otpSent NOTIFY otpSentChanged)
  Q_PROPERTY(int otpRemainingSeconds READ otpRemainingSeconds NOTIFY otpRemainingSecondsChanged)
  Q_PROPERTY(QString otpRemainingTime READ otpRemainingTime NOTIFY otpRemainingSecondsChanged)
  Q_PROPERTY(bool obscurePassword READ obscurePassword NOTIFY obscurePasswordChanged)
  Q_PROPERTY(
      bool obscureConfirmPassword READ obscureConfirmPassword NOTIFY obscureConfirmPasswordChanged)

 public:
  // Used when QML instantiates the element; it looks up the app-wide services itself.
  explicit RegisterModel(QObject* parent = nullptr);
  // `account` signs the new account in; it must outlive the model's requests.
  RegisterModel(ui::UiServices ui, std::shared_ptr<OtpService> otp, AccountService& account,
                QObject* parent = nullptr);
  ~RegisterModel() override;

  QString phone() const { return _phone; }
  // A change while a code was sent or the number was verified: the number must be proved again.
  void setPhone(const QString& phone);
  QString code() const { return _code; }
  void setCode(const QString& code);
  QString name() const { return _name; }
  void setName(const QString& name);
  QString email() const { return _email; }
  void setEmail(const QString& email);
  QString password() const { return _password; }
  void setPassword(const QString& password);
  QString confirmPassword() const { return _confirmPassword; }
  void setConfirmPassword(const QString& confirmPassword);

  QString phoneError() const { return _phoneError; }
  QString nameError() const { return _nameError; }
  QString emailError() const { return _emailError; }
  QString passwordError() const { return _passwordError; }
  QString confirmPasswordError() const { return _confirmPasswordError; }

  bool loading() const { return _isLoading; }
  bool sendingOtp() const { return _isSendingOtp; }
  bool verifyingOtp() const { return _isVerifyingOtp; }
  // True while any request runs; the public actions check it, and _setBusyFlag emits busyChanged
  // only when this value flips.
  bool busy() const { return _isLoading || _isSendingOtp || _isVerifyingOtp; }
  bool phoneVerified() const { return _isPhoneVerified; }
  bool otpSent() const { return _otpSent; }
  // Zero with otpSent false before a send or after verification, and zero with otpSent true once a
  // sent code has expired.
  int otpRemainingSeconds() const { return _otpRemainingSeconds; }
  QString otpRemainingTime() const;
  // Both start true, so the passwords stay hidden until toggled.
  bool obscurePassword() const { return _obscurePassword; }
  bool obscureConfirmPassword() const { return _obscureConfirmPassword; }

  // The actions do nothing while the screen is busy.
  Q_INVOKABLE void sendOtp();
  Q_INVOKABLE void verifyOtp();
  Q_INVOKABLE void createAccount();
  Q_INVOKABLE void goBackToLogin();
  Q_INVOKABLE void toggleObscurePassword();
  Q_INVOKABLE void toggleObscureConfirmPassword();

 signals:
  void phoneChanged();
  void codeChanged();
  void nameChanged();
  void emailChanged();
  void passwordChanged();
  void confirmPasswordChanged();
  void errorsChanged();
  void loadingChanged();
  void sendingOtpChanged();
  void verifyingOtpChanged();
  void busyChanged();
  void phoneVerifiedChanged();
  void otpSentChanged();
  void otpRemainingSecondsChanged();
  void obscurePasswordChanged();
  void obscureConfirmPasswordChanged();
  // The view takes keyboard focus away from the fields.
  void focusReleased();

 private:
  // These return tasks that the public actions start and drop; each sets its busy flag before
  // awaiting and clears it afterwards if the model still exists.
  QCoro::Task<void> _sendOtp();
  QCoro::Task<void> _verifyOtp();
  QCoro::Task<void> _register();
  bool _validateForm();
  void _startOtpTimer(int seconds);
  void _onOtpTick();
  void _clearOtpVerificationState();
  // Takes a pointer to the matching change signal, so one helper can set any of the three flags
  // and keep busy in step.
  void _setBusyFlag(bool& flag, bool value, void (RegisterModel::*changed)());
  void _setPhoneVerified(bool verified);
  void _setOtpSent(bool sent);
  void _setOtpRemainingSeconds(int seconds);
  void _showError(const QString& message);
  void _clearError(QString& error);
  void _showSuccess(const QString& message);

  ui::UiServices _ui;
  // Shared so that a request in flight holds the service even if the model is destroyed.
  std::shared_ptr<OtpService> _otp;
  // Not owned: the caller keeps the account service alive beyond the model's requests.
  AccountService& _account;

  QString _phone;
  QString _code;
  QString _name;
  QString _email;
  QString _password;
  QString _confirmPassword;
  // Set only by _validateForm and cleared by the matching setter; an empty string means no error.
  QString _phoneError;
  QString _nameError;
  QString _emailError;
  QString _passwordError;
  QString _confirmPasswordError;

  bool _isLoading = false;
  bool _isSendingOtp = false;
  bool _isVerifyingOtp = false;
  bool _isPhoneVerified = false;
  bool _otpSent = false;
  bool _obscurePassword = true;
  bool _obscureConfirmPassword = true;
  // Counts down once a second from the server's expiresIn, or from 120 when none is given.
  int _otpRemainingSeconds = 0;
  // Holds a ticker only while a countdown runs; resetting it stops the ticks.
  std::unique_ptr<ui::Ticker> _otpTimer;
  // Set by a successful verification and used by createAccount; cleared by a new send, a number
  // change, a successful registration or an unusable-ticket failure.
  std::optional<std::string> _verificationTicket;
};

}  // namespace tesmir::pages
