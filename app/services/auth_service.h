#pragma once

// Signs a user in with e-mail and password, tells whether a session exists, and turns backend
// errors into Persian messages for the login screen.

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "backend/account_service.h"
#include "backend/app_error.h"

namespace tesmir {

class BackendError;

class AuthException : public AppError {
 public:
  explicit AuthException(std::string message, std::optional<int> code = std::nullopt)
      : AppError(message, message), _message(std::move(message)), _code(code) {}
  const std::string& message() const { return _message; }
  const std::optional<int>& code() const { return _code; }

 private:
  std::string _message;
  std::optional<int> _code;
};

// Like every service here, it may be dropped by its owner while an operation runs: its coroutines
// touch only their locals (and the process-wide backend services) after their first co_await.
class AuthService {
 public:
  explicit AuthService(AccountService& account) : _account(account) {}

  // Raises AuthException only.
  QCoro::Task<AppwriteUser> login(std::string email, std::string password);
  // Never raises: an unreachable backend reads as signed out.
  QCoro::Task<bool> isAuthenticated();
  QCoro::Task<std::optional<AppwriteUser>> getCurrentUser();

  static std::string mapAppwriteError(const BackendError& error);
  static bool isValidEmail(const std::string& email);

 private:
  // The session and the user, after the checks of login.
  static QCoro::Task<AppwriteUser> _signIn(AccountService& account, std::string email,
                                           std::string password);
  static void _log(const std::string& text);
  static void _logAppwriteError(const std::string& operation, const BackendError& error);
  static void _logUnknownError(const std::string& operation, const std::string& error);

  AccountService& _account;
};

}  // namespace tesmir
