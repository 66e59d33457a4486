/*
 * Backs the sign-in screen. The field setters clear a field's error, login() validates both fields
 * and then runs the _login coroutine against AuthService, and the two links push routes through
 * the navigator. While a sign-in runs, _isLoading blocks a second sign-in and both links. The
 * coroutines hold a QPointer to the model and shared_ptr copies of the service or navigator. A
 * screen destroyed while waiting therefore lets its request finish without touching the model.
 */
#include "pages/login_model.h"

#include <QPointer>

#include "pages/account_backend.h"
#include "pages/account_field_rules.h"
#include "pages/account_routes.h"
#include "pages/account_snack_bars.h"
#include "pages/property_setter.h"

namespace tesmir::pages {

LoginModel::LoginModel(QObject* parent)
    : LoginModel(ui::UiServices::current(),
                 std::make_shared<AuthService>(AccountBackend::account()), parent) {}

LoginModel::LoginModel(ui::UiServices ui, std::shared_ptr<AuthService> auth, QObject* parent)
    : QObject(parent), _ui(std::move(ui)), _auth(std::move(auth)) {}

LoginModel::~LoginModel() = default;

// A field's error belongs to the text it was found in: it goes as soon as the text changes, and
// the next submit checks again.
void LoginModel::setEmail(const QString& email) {
  // Writing the same text back, e.g. from a binding, keeps the error shown.
  if (email == _email) return;
  assign(this, _email, email, &LoginModel::emailChanged);
  assign(this, _emailError, QString(), &LoginModel::emailErrorChanged);
}

void LoginModel::setPassword(const QString& password) {
  if (password == _password) return;
  assign(this, _password, password, &LoginModel::passwordChanged);
  assign(this, _passwordError, QString(), &LoginModel::passwordErrorChanged);
}

void LoginModel::toggleObscurePassword() {
  assign(this, _obscurePassword, !_obscurePassword, &LoginModel::obscurePasswordChanged);
}

void LoginModel::login() {
  if (_isLoading) return;
  // The returned task is not awaited; the coroutine runs up to its first co_await here and
  // finishes later on its own.
  _login();
}

void LoginModel::openRegister() {
  if (_isLoading) return;
  _openRegister();
}

void LoginModel::openForgotPassword() {
  if (_isLoading) return;
  // The page's own result is not needed here.
  QCoro::Task<QVariant> pushed = _ui.navigator->push(QString::fromLatin1(routes::kForgotPassword));
  Q_UNUSED(pushed);
}

bool LoginModel::_validate() {
  assign(this, _emailError, emailRule(_email), &LoginModel::emailErrorChanged);
  assign(this, _passwordError, passwordRule(_password), &LoginModel::passwordErrorChanged);
  return _emailError.isEmpty() && _passwordError.isEmpty();
}

void LoginModel::_setLoading(bool loading) {
  assign(this, _isLoading, loading, &LoginModel::loadingChanged);
}

void LoginModel::_showError(const QString& message) {
  _ui.snackBars->show(accountErrorBar(message));
}

QCoro::Task<void> LoginModel::_login() {
  // Invalid fields stop here before loading is set, so the form stays enabled and no request goes
  // out.
  if (!_validate()) co_return;
  emit focusReleased();
  _setLoading(true);

  QPointer<LoginModel> self(this);
  // The service stays alive for the request even if the screen goes away meanwhile.
  std::shared_ptr<AuthService> auth = _auth;
  // Only the address is trimmed; the password goes as typed, spaces included.
  const std::string email = _email.trimmed().toStdString();
  const std::string password = _password.toStdString();
  try {
    QCoro::Task<AppwriteUser> signedIn = auth->login(email, password);
    co_await std::move(signedIn);
    // After each resume the model may have been deleted; self is then null and nothing of it is
    // touched.
    if (!self) co_return;
    emit authenticated();
  } catch (const AuthException& error) {
    if (!self) co_return;
    _showError(QString::fromStdString(error.message()));
  } catch (const std::exception& error) {
    if (!self) co_return;
    _showError(QStringLiteral("ورود ناموفق بود: ") + QString::fromStdString(errorText(error)));
  }
  // Reached after success and after either handled failure, so the form is re-enabled in all three
  // cases.
  if (self) _setLoading(false);
}

QCoro::Task<void> LoginModel::_openRegister() {
  QPointer<LoginModel> self(this);
  std::shared_ptr<ui::Navigator> navigator = _ui.navigator;
  QCoro::Task<QVariant> pushed = navigator->push(QString::fromLatin1(routes::kRegister));
  const QVariant signedIn = co_await std::move(pushed);
  // The registration screen closes with true once its new account is signed in.
  if (self && signedIn.toBool()) emit authenticated();
}

}  // namespace tesmir::pages
