/*
 * Signs a user in and reports the session. login normalises and checks the e-mail and password
 * locally; then _signIn creates a session and fetches the user, and any failure is turned into an
 * AuthException with a Persian message. getCurrentUser swallows every error into an empty result,
 * and isAuthenticated reduces that result to a bool. Every step is logged with a timestamp through
 * the shared debug log.
 */
#include "services/auth_service.h"

#include <QDateTime>
#include <QRegularExpression>

#include "backend/after_failure.h"
#include "backend/backend_error.h"
#include "backend/debug_log.h"
#include "models/lenient_json.h"

namespace tesmir {

void AuthService::_log(const std::string& text) {
  logEvent("AuthService",
           QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString() + " " + text);
}

void AuthService::_logAppwriteError(const std::string& operation, const BackendError& error) {
  _log("❌ Appwrite error during: " + operation);
  // A missing status code is written as null.
  _log("   Code: " + (error.code() ? std::to_string(*error.code()) : std::string("null")));
  _log("   Type: " + error.type());
  _log("   Message: " + error.message().value_or("null"));
  _log("   Response: " + error.response());
}

void AuthService::_logUnknownError(const std::string& operation, const std::string& error) {
  _log("💥 Unknown error during: " + operation);
  _log("   Error: " + error);
  // C++ exceptions carry no stack trace.
  _log("   StackTrace: (not available)");
}

bool AuthService::isValidEmail(const std::string& email) {
  static const QRegularExpression kPattern(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
  return kPattern.match(QString::fromStdString(email)).hasMatch();
}

std::string AuthService::mapAppwriteError(const BackendError& error) {
  // Chosen by the reply's status and error type; the server's message is never searched (it is
  // shown as it stands only when no rule applies).
  const std::optional<int>& status = error.code();
  // The rules apply in order: transport failure, 401, conflict, 429, then the server's own message
  // if it is non-empty, else a generic line. A 409 with any type still reads as an existing
  // account.
  if (error.type() == kTransportFailure) {
    return "ارتباط با سرور Appwrite برقرار نشد. Endpoint و اینترنت/VPN را بررسی کنید.";
  }
  if (status == 401) return "ایمیل یا رمز عبور صحیح نیست.";
  if (status == 409 || error.type() == "user_already_exists") {
    return "این ایمیل قبلاً ثبت‌نام کرده است.";
  }
  if (status == 429)
    return "تعداد درخواست‌ها زیاد است. کمی بعد دوباره تلاش "
           "کنید.";
  if (error.message() && !error.message()->empty()) return *error.message();
  return "خطایی در ارتباط با سرور رخ داد.";
}

QCoro::Task<AppwriteUser> AuthService::login(std::string email, std::string password) {
  email = lenient::toLower(lenient::trim(email));
  // Only whether a password was given is logged, never the password itself.
  _log("login() started: email=" + email +
       ", passwordProvided=" + (password.empty() ? "false" : "true"));
  if (email.empty()) throw AuthException("ایمیل را وارد کنید.");
  if (!isValidEmail(email)) throw AuthException("فرمت ایمیل معتبر نیست.");
  if (password.empty()) throw AuthException("رمز عبور را وارد کنید.");
  // The sign-in screen's rule, checked here too: the server's refusal of a short password
  // carries no code of its own that says so.
  if (QString::fromStdString(password).size() < 8) {
    throw AuthException("رمز عبور باید حداقل ۸ کاراکتر باشد.");
  }

  QCoro::Task<AppwriteUser> signingIn = _signIn(_account, email, password);
  QCoro::Task<AppwriteUser> signedIn =
      afterFailure(std::move(signingIn), [](const std::exception_ptr& error) {
        try {
          std::rethrow_exception(error);
        } catch (const AuthException&) {
          throw;
        } catch (const BackendError& backend) {
          _logAppwriteError("login", backend);
          // The backend's status code is kept on the AuthException.
          throw AuthException(mapAppwriteError(backend), backend.code());
        } catch (const std::exception& other) {
          _logUnknownError("login", errorText(other));
          throw AuthException("ورود ناموفق بود: " + errorText(other));
        }
      });
  co_return co_await std::move(signedIn);
}

QCoro::Task<AppwriteUser> AuthService::_signIn(AccountService& account, std::string email,
                                               std::string password) {
  _log("login: Creating email/password session...");
  // The user is fetched only after the session exists.
  const AppwriteSession session = co_await account.createEmailPasswordSession(email, password);
  _log("login: Session created: " + session.id);
  _log("login: Fetching current user...");
  AppwriteUser user = co_await account.get();
  _log("login: Success for " + email + " (" + user.id + ")");
  co_return user;
}

QCoro::Task<std::optional<AppwriteUser>> AuthService::getCurrentUser() {
  _log("getCurrentUser() started");
  try {
    AppwriteUser user = co_await _account.get();
    _log("getCurrentUser() success: " + user.email + " (" + user.id + ")");
    co_return user;
  } catch (const BackendError& error) {
    // A 401 or this scope error means no one is signed in, so it is logged briefly rather than as
    // a failure.
    if (error.code() == 401 || error.type() == "general_unauthorized_scope") {
      _log("getCurrentUser(): No active session found.");
    } else {
      _logAppwriteError("getCurrentUser", error);
    }
  } catch (const std::exception& error) {
    _logUnknownError("getCurrentUser", errorText(error));
  }
  // Reached after any caught error, so callers see a signed-out state.
  co_return std::nullopt;
}

QCoro::Task<bool> AuthService::isAuthenticated() {
  _log("isAuthenticated() checking...");
  const bool signedIn = (co_await getCurrentUser()).has_value();
  _log(std::string("isAuthenticated() result: ") + (signedIn ? "true" : "false"));
  co_return signedIn;
}

}  // namespace tesmir
