/*
 * Declares the error and result types of the verification-code client, and the client itself.
 * Every failure reaches callers as one OtpException, whose optional fields carry whatever the
 * server or the backend reported. The two result structs hold the single value that their
 * operation checks is non-empty.
 */
#pragma once

// The client of the four verification-code functions: "send-otp", "verify-otp",
// "complete-registration" and "complete-password-reset-id". It keeps no state.

#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "backend/app_error.h"
#include "backend/functions_service.h"
#include "models/json.h"

namespace tesmir {

// Keeps the code as an optional, so callers can tell "no code" apart from an empty one. The
// AppError base receives the message twice and the code, or an empty string when there is none.
class OtpException : public AppError {
 public:
  explicit OtpException(std::string message, std::optional<std::string> code = std::nullopt,
                        std::optional<int> statusCode = std::nullopt,
                        std::optional<std::int64_t> remainingAttempts = std::nullopt,
                        std::optional<std::int64_t> expiresIn = std::nullopt)
      : AppError(message, message, code.value_or("")),
        _message(std::move(message)),
        _code(std::move(code)),
        _statusCode(statusCode),
        _remainingAttempts(remainingAttempts),
        _expiresIn(expiresIn) {}

  const std::string& message() const { return _message; }
  const std::optional<std::string>& code() const { return _code; }
  const std::optional<int>& statusCode() const { return _statusCode; }
  const std::optional<std::int64_t>& remainingAttempts() const { return _remainingAttempts; }
  const std::optional<std::int64_t>& expiresIn() const { return _expiresIn; }

 private:
  std::string _message;
  std::optional<std::string> _code;
  // Holds either the HTTP status of the execution or the backend error's numeric code, depending
  // on where the failure arose.
  std::optional<int> _statusCode;
  // Taken from the reply's remainingAttempts as an integer, and empty when the reply lacks it.
  std::optional<std::int64_t> _remainingAttempts;
  std::optional<std::int64_t> _expiresIn;
};

struct VerifyOtpResult {
  std::string verificationTicket;  // never empty
};

struct CompleteRegistrationResult {
  // Non-empty after trimming, because completeRegistration throws otherwise.
  std::string userId;
};

class OtpService {
 public:
  // Keeps only a reference, so the FunctionsService must outlive this service.
  explicit OtpService(FunctionsService& functions) : _functions(functions) {}

  // purpose is "register" or "forget".
  QCoro::Task<Json> sendOtp(std::string phone, std::string purpose);
  // Throws OtpException both when the server refuses the code and when an accepted reply has no
  // verificationTicket.
  QCoro::Task<VerifyOtpResult> verifyOtp(std::string code, std::string phone, std::string purpose);
  QCoro::Task<CompleteRegistrationResult> completeRegistration(std::string email, std::string name,
                                                               std::string password,
                                                               std::string phone,
                                                               std::string verificationTicket);
  // The ticket is the one that verifyOtp returned; the accepted reply is returned as it is.
  QCoro::Task<Json> resetPassword(std::string newPassword, std::string phone,
                                  std::string verificationTicket);

  // Reads one execution: the reply object, or OtpException.
  static Json parseExecutionResponse(int statusCode, const std::string& body);

 private:
  // Sends one request and returns the accepted reply object. fallbackMessage becomes the error
  // text whenever the failure carries no usable message of its own.
  QCoro::Task<Json> _executeFunction(Json request, std::string fallbackMessage,
                                     std::string functionId);

  FunctionsService& _functions;
};

}  // namespace tesmir
