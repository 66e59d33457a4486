#pragma once

// The password recovery page, three steps on one page: the registered mobile number receives an
// SMS code ("forget"), the code is exchanged for a verification ticket, and the new password is
// set with that ticket. The page closes with true once the password was reset.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "services/otp_service.h"
#include "ui/ui_services.h"

namespace tesmir::pages {

class ForgotPasswordModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(Step step READ step NOTIFY stepChanged)
  Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
  Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY newPasswordChanged)
  Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY
                 confirmPasswordChanged)
  Q_PROPERTY(QString phoneError READ phoneError NOTIFY errorsChanged)
  Q_PROPERTY(QString codeError READ codeError NOTIFY errorsChanged)
  Q_PROPERTY(QString newPasswordError READ newPasswordError NOTIFY errorsChanged)
  Q_PROPERTY(QString confirmPasswordError READ confirmPasswordError NOTIFY errorsChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(int resendSecondsLeft READ resendSecondsLeft NOTIFY resendSecondsLeftChanged)
  Q_PROPERTY(bool canResend READ canResend NOTIFY canResendChanged)
  Q_PROPERTY(bool obscureNewPassword READ obscureNewPassword NOTIFY obscureNewPasswordChanged)
  Q_PROPERTY(
      bool obscureConfirmPassword READ obscureConfirmPassword NOTIFY obscureConfirmPasswordChanged)

 public:
  enum class Step { EnterPhone, VerifyOtp, NewPassword };
  Q_ENUM(Step)

  // The longest number and code the fields take.
  static constexpr int kPhoneLength = 11;
  static constexpr int kCodeLength = 6;

  explicit ForgotPasswordModel(QObject* parent = nullptr);
  ForgotPasswordModel(ui::UiServices ui, std::shared_ptr<OtpService> otp,
                      QObject* parent = nullptr);
  ~ForgotPasswordModel() override;

  Step step() const { return _step; }
  QString phone() const { return _phone; }
  // The number and the code fields take only the digits 0-9, up to their length.
  void setPhone(const QString& phone);
  QString code() const { return _code; }
  void setCode(const QString& code);
  QString newPassword() const { return _newPassword; }
  void setNewPassword(const QString& password);
  QString confirmPassword() const { return _confirmPassword; }
  void setConfirmPassword(const QString& password);

  QString phoneError() const { return _phoneError; }
  QString codeError() const { return _codeError; }
  QString newPasswordError() const { return _newPasswordError; }
  QString confirmPasswordError() const { return _confirmPasswordError; }
  bool loading() const { return _isLoading; }
  int resendSecondsLeft() const { return _resendSecondsLeft; }
  bool canResend() const { return _canResend; }
  bool obscureNewPassword() const { return _obscureNewPassword; }
  bool obscureConfirmPassword() const { return _obscureConfirmPassword; }

  // The step's primary button: send the code, check it, or set the new password.
  Q_INVOKABLE void submit();
  // Sends a code again to the number of the first step (the resend button).
  Q_INVOKABLE void resendOtp();
  // One step back; from the first step the page closes.
  Q_INVOKABLE void back();
  // Back to the sign-in screen from any step.
  Q_INVOKABLE void closePage();
  Q_INVOKABLE void toggleObscureNewPassword();
  Q_INVOKABLE void toggleObscureConfirmPassword();

 signals:
  void stepChanged();
  void phoneChanged();
  void codeChanged();
  void newPasswordChanged();
  void confirmPasswordChanged();
  void errorsChanged();
  void loadingChanged();
  void resendSecondsLeftChanged();
  void canResendChanged();
  void obscureNewPasswordChanged();
  void obscureConfirmPasswordChanged();
  // The view takes keyboard focus away from the fields.
  void focusReleased();

 private:
  QCoro::Task<void> _handleSendOtp();
  QCoro::Task<void> _handleVerifyOtp();
  QCoro::Task<void> _handleResetPassword();
  void _startResendTimer(int seconds);
  void _onResendTick();
  void _setStep(Step step);
  void _setLoading(bool loading);
  void _setResendSecondsLeft(int seconds);
  void _setCanResend(bool canResend);
  void _showSnackBar(const QString& message, bool isError);
  void _setField(QString& field, const QString& text, QString& error,
                 void (ForgotPasswordModel::*changed)());

  ui::UiServices _ui;
  std::shared_ptr<OtpService> _otp;

  Step _step = Step::EnterPhone;
  QString _phone;
  QString _code;
  QString _newPassword;
  QString _confirmPassword;
  QString _phoneError;
  QString _codeError;
  QString _newPasswordError;
  QString _confirmPasswordError;
  bool _isLoading = false;
  bool _obscureNewPassword = true;
  bool _obscureConfirmPassword = true;
  int _resendSecondsLeft = 60;
  bool _canResend = false;
  std::unique_ptr<ui::Ticker> _resendTimer;
  std::optional<std::string> _verificationTicket;
};

}  // namespace tesmir::pages
