#pragma once

// The sign-in screen: e-mail and password, checked when the user signs in, then AuthService.login.
// From here the registration screen and the password recovery page are opened. A successful
// sign-in (here or through the registration screen) is announced by authenticated(); whoever
// shows this screen decides what comes next.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

#include "services/auth_service.h"
#include "ui/ui_services.h"

namespace tesmir::pages {

class LoginModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(QString emailError READ emailError NOTIFY emailErrorChanged)
  Q_PROPERTY(QString passwordError READ passwordError NOTIFY passwordErrorChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool obscurePassword READ obscurePassword NOTIFY obscurePasswordChanged)

 public:
  // The screen as the program shows it: the program's UI services and the shared backend.
  explicit LoginModel(QObject* parent = nullptr);
  LoginModel(ui::UiServices ui, std::shared_ptr<AuthService> auth, QObject* parent = nullptr);
  ~LoginModel() override;

  QString email() const { return _email; }
  void setEmail(const QString& email);
  QString password() const { return _password; }
  void setPassword(const QString& password);
  QString emailError() const { return _emailError; }
  QString passwordError() const { return _passwordError; }
  bool loading() const { return _isLoading; }
  bool obscurePassword() const { return _obscurePassword; }

  // Checks both fields, then signs in.
  Q_INVOKABLE void login();
  Q_INVOKABLE void toggleObscurePassword();
  // Both do nothing while a sign-in runs.
  Q_INVOKABLE void openRegister();
  Q_INVOKABLE void openForgotPassword();

 signals:
  void emailChanged();
  void passwordChanged();
  void emailErrorChanged();
  void passwordErrorChanged();
  void loadingChanged();
  void obscurePasswordChanged();
  // The view takes keyboard focus away from the fields.
  void focusReleased();
  // A user signed in, here or on the registration screen opened from here.
  void authenticated();

 private:
  QCoro::Task<void> _login();
  QCoro::Task<void> _openRegister();
  bool _validate();
  void _setLoading(bool loading);
  void _showError(const QString& message);

  ui::UiServices _ui;
  std::shared_ptr<AuthService> _auth;
  QString _email;
  QString _password;
  QString _emailError;
  QString _passwordError;
  bool _isLoading = false;
  bool _obscurePassword = true;
};

}  // namespace tesmir::pages
