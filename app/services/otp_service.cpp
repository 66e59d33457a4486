#include "services/otp_service.h"

#include "backend/backend_error.h"
#include "models/lenient_json.h"

namespace tesmir {

namespace {

// Reals are cut towards zero; texts parse as decimal integers.
std::optional<std::int64_t> toInt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return lenient::readOptionalInt(*it);
}

std::optional<std::string> textOf(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return lenient::textForm(*it);
}

}  // namespace

Json OtpService::parseExecutionResponse(int statusCode, const std::string& body) {
  const std::string trimmed = lenient::trim(body);
  Json reply = Json::object();
  if (!trimmed.empty()) {
    reply = Json::parse(trimmed, nullptr, false);
    if (reply.is_discarded() || !reply.is_object()) {
      throw OtpException("پاسخ سرور قابل پردازش نیست.");
    }
  }
  auto success = reply.find("success");
  const bool succeeded = success != reply.end() && success->is_boolean() && success->get<bool>();
  if (succeeded && statusCode >= 200 && statusCode <= 299) return reply;
  throw OtpException(textOf(reply, "message").value_or("عملیات ناموفق بود."), textOf(reply, "code"),
                     statusCode, toInt(reply, "remainingAttempts"), toInt(reply, "expiresIn"));
}

QCoro::Task<Json> OtpService::_executeFunction(Json request, std::string fallbackMessage,
                                               std::string functionId) {
  std::optional<OtpException> failure;
  try {
    ExecutionOptions options;
    options.path = "/";
    options.method = "POST";
    options.headers = {{"Content-Type", "application/json"}};
    const AppwriteExecution execution =
        co_await _functions.createExecution(functionId, request.dump(), options);
    co_return parseExecutionResponse(execution.responseStatusCode, execution.responseBody);
  } catch (const OtpException& error) {
    failure = error;
  } catch (const BackendError& error) {
    if (!error.code()) {
      // The backend could not be reached: the user sees the operation's own message.
      failure.emplace(fallbackMessage);
    } else {
      const std::string message = error.message().value_or("");
      failure.emplace(message.empty() ? fallbackMessage : message, std::to_string(*error.code()),
                      error.code());
    }
  } catch (const std::exception&) {
    failure.emplace(fallbackMessage);
  }
  throw *failure;
}

QCoro::Task<Json> OtpService::sendOtp(std::string phone, std::string purpose) {
  Json request = Json::object();
  request["phone"] = phone;
  request["purpose"] = purpose;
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
  const std::string ticket = lenient::trim(textOf(reply, "verificationTicket").value_or(""));
  if (ticket.empty()) {
    throw OtpException(
        "تأیید شماره انجام شد، اما Ticket ثبتنام از سرور دریافت نشد. لطفاً دوباره کد دریافت کنید.");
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
  const Json reply = co_await _executeFunction(std::move(request), "خطا در تکمیل ثبتنام.",
                                               "complete-registration");
  const std::string userId = lenient::trim(textOf(reply, "userId").value_or(""));
  if (userId.empty()) throw OtpException("حساب ساخته شد اما شناسه کاربر از سرور دریافت نشد.");
  co_return CompleteRegistrationResult{userId};
}

QCoro::Task<Json> OtpService::resetPassword(std::string newPassword, std::string phone,
                                            std::string verificationTicket) {
  Json request = Json::object();
  request["phone"] = phone;
  request["newPassword"] = newPassword;
  request["verificationTicket"] = verificationTicket;
  co_return co_await _executeFunction(std::move(request), "خطا در بازنشانی رمز عبور.",
                                      "complete-password-reset-id");
}

}  // namespace tesmir
