/*
 * Sends verification-code requests to backend functions and turns each execution into either a
 * JSON reply object or an OtpException. Each public method builds a JSON request and passes it,
 * with its own fallback message and function id, to _executeFunction. That method posts the
 * request as a JSON body to the path "/" and maps any failure of the call itself to OtpException.
 * The execution's status and body then go to parseExecutionResponse, which accepts only a 2xx
 * status together with a boolean success of true. verifyOtp and completeRegistration also require
 * a non-empty field in the accepted reply.
 */
#include "services/otp_service.h"

#include "backend/after_failure.h"
#include "backend/backend_error.h"
#include "models/lenient_json.h"

namespace tesmir {

namespace {

// Reals are cut towards zero; texts parse as decimal integers.
std::optional<std::int64_t> toInt(const Json& object, const char* key) {
  auto it = object.find(key);
  // A missing key gives nullopt rather than an error, so an absent server field leaves the
  // matching exception field empty.
  if (it == object.end()) return std::nullopt;
  return lenient::readOptionalInt(*it);
}

}  // namespace

Json OtpService::parseExecutionResponse(int statusCode, const std::string& body) {
  const std::string trimmed = lenient::trim(body);
  Json reply = Json::object();
  // A body that is empty or only whitespace stays an empty object and then fails the success
  // check. For example, status 204 with no body throws the default message with statusCode 204.
  if (!trimmed.empty()) {
    reply = readJson(trimmed);
    // A body that does not parse, or that parses to an array or a scalar, is refused before any
    // field is read.
    if (reply.is_discarded() || !reply.is_object()) {
      throw OtpException("پاسخ سرور قابل پردازش نیست.");
    }
  }
  auto success = reply.find("success");
  // Only a JSON boolean counts: a string "true" or the number 1 is treated as failure.
  const bool succeeded = success != reply.end() && success->is_boolean() && success->get<bool>();
  // Both conditions are needed. Status 500 with success true still throws, and so does status 200
  // with success false.
  if (succeeded && statusCode >= 200 && statusCode <= 299) return reply;
  // The reply's message, code, remainingAttempts and expiresIn travel to the caller when present;
  // the HTTP status is always attached.
  throw OtpException(lenient::textOf(reply, "message").value_or("عملیات ناموفق بود."),
                     lenient::textOf(reply, "code"), statusCode, toInt(reply, "remainingAttempts"),
                     toInt(reply, "expiresIn"));
}

QCoro::Task<Json> OtpService::_executeFunction(Json request, std::string fallbackMessage,
                                               std::string functionId) {
  ExecutionOptions options;
  options.path = "/";
  options.method = "POST";
  options.headers = {{"Content-Type", "application/json"}};
  QCoro::Task<AppwriteExecution> running =
      _functions.createExecution(functionId, request.dump(), options);
  // The handler runs only when the call fails, and every branch it catches ends in a throw, so the
  // awaiting caller sees an OtpException.
  QCoro::Task<AppwriteExecution> ran =
      afterFailure(std::move(running), [fallbackMessage](const std::exception_ptr& error) {
        try {
          std::rethrow_exception(error);
        } catch (const OtpException&) {
          // An OtpException that is already in final form passes through unchanged.
          throw;
        } catch (const BackendError& backend) {
          // Without a code the backend could not be reached: the operation's own message.
          if (!backend.code()) throw OtpException(fallbackMessage);
          // An empty backend message falls back to the operation's message. The numeric code
          // becomes both the text code and the statusCode, so 429 gives code "429" and statusCode
          // 429.
          const std::string message = backend.message().value_or("");
          throw OtpException(message.empty() ? fallbackMessage : message,
                             std::to_string(*backend.code()), backend.code());
        } catch (const std::exception&) {
          // The text of any other standard exception is dropped in favour of the operation's
          // message.
          throw OtpException(fallbackMessage);
        }
      });
  // Reaching here only means the call returned; the execution's own status and body still decide
  // success.
  const AppwriteExecution execution = co_await std::move(ran);
  co_return parseExecutionResponse(execution.responseStatusCode, execution.responseBody);
}

QCoro::Task<Json> OtpService::sendOtp(std::string phone, std::string purpose) {
  Json request = Json::object();
  request["phone"] = phone;
  request["purpose"] = purpose;
  // The whole accepted reply object is returned to the caller.
  co_return co_await _executeFunction(std::move(request), "خطا در ارسال درخواست کد تأیید.",
                                      "send-otp");
}

QCoro::Task<VerifyOtpResult> OtpService::verifyOtp(std::string code, std::string phone,
                                                   std::string purpose) {
  Json request = Json::object();
  request["phone"] = phone;
  request["code"] = code;
  request["purpose"] = purpose;
  const Json reply =
      co_await _executeFunction(std::move(request), "خطا در بررسی کد تأیید.", "verify-otp");
  // The ticket is trimmed, so a ticket of only whitespace counts as missing and VerifyOtpResult
  // never carries an empty one.
  const std::string ticket =
      lenient::trim(lenient::textOf(reply, "verificationTicket").value_or(""));
  if (ticket.empty()) {
    throw OtpException(
        "تأیید شماره انجام شد، اما Ticket ثبت‌نام از سرور دریافت نشد. لطفاً دوباره کد دریافت کنید.");
  }
  co_return VerifyOtpResult{ticket};
}

QCoro::Task<CompleteRegistrationResult> OtpService::completeRegistration(
    std::string email, std::string name, std::string password, std::string phone,
    std::string verificationTicket) {
  Json request = Json::object();
  request["phone"] = phone;
  request["name"] = name;
  request["email"] = email;
  request["password"] = password;
  request["verificationTicket"] = verificationTicket;
  const Json reply = co_await _executeFunction(std::move(request), "خطا در تکمیل ثبت‌نام.",
                                               "complete-registration");
  // As with the ticket, a userId of only whitespace is treated as missing.
  const std::string userId = lenient::trim(lenient::textOf(reply, "userId").value_or(""));
  if (userId.empty()) throw OtpException("حساب ساخته شد اما شناسه کاربر از سرور دریافت نشد.");
  co_return CompleteRegistrationResult{userId};
}

QCoro::Task<Json> OtpService::resetPassword(std::string newPassword, std::string phone,
                                            std::string verificationTicket) {
  Json request = Json::object();
  request["phone"] = phone;
  request["newPassword"] = newPassword;
  request["verificationTicket"] = verificationTicket;
  // This function id differs from the method name; the whole accepted reply object is returned.
  co_return co_await _executeFunction(std::move(request), "خطا در بازنشانی رمز عبور.",
                                      "complete-password-reset-id");
}

}  // namespace tesmir
