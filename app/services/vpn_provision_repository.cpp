#include "services/vpn_provision_repository.h"

#include "backend/account_service.h"
#include "backend/after_failure.h"
#include "backend/backend_error.h"
#include "backend/http_exchange.h"
#include "backend/secret_sanitizer.h"
#include "models/lenient_json.h"
#include "services/signed_in.h"
#include "services/vpn_ids.h"

namespace tesmir {

namespace {

const char kFunctionId[] = "vpn-provision";

struct FunctionErrorData {
  std::optional<std::string> code;
  std::optional<std::string> message;
  std::optional<std::string> details;
};

std::optional<std::string> normalizeCode(const Json& value) {
  if (value.is_null()) return std::nullopt;
  std::string code = lenient::toUpper(lenient::trim(lenient::textForm(value)));
  if (code.empty()) return std::nullopt;
  return code;
}

std::optional<std::string> extractMessageFromMap(const Json& object) {
  for (const char* key : {"message", "error", "errorMessage", "error_message", "detail"}) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) continue;
    std::string text = lenient::trim(lenient::textForm(*it));
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

FunctionErrorData errorDataFromMap(const Json& object) {
  FunctionErrorData data;
  data.code = normalizeCode(lenient::firstPresent(object, {"code", "errorCode", "error_code"}));
  data.message = extractMessageFromMap(object);
  const Json& details = lenient::firstPresent(object, {"details", "detail"});
  if (!details.is_null()) data.details = lenient::textForm(details);
  return data;
}

FunctionErrorData extractErrorData(const std::string& body) {
  const std::string trimmed = lenient::trim(body);
  if (trimmed.empty()) return {};
  const Json json = readJson(trimmed);
  if (json.is_object()) return errorDataFromMap(json);
  return {std::nullopt, replyExcerpt(sanitizeSecrets(trimmed)), std::nullopt};
}

std::optional<std::string> codeForStatus(int status) {
  switch (status) {
    case 400:
      return "BAD_REQUEST";
    case 401:
      return "UNAUTHORIZED";
    case 403:
      return "FORBIDDEN";
    case 404:
      return "FUNCTION_NOT_FOUND";
    case 408:
      return "REQUEST_TIMEOUT";
    case 409:
      return "CONFLICT";
    case 429:
      return "TOO_MANY_REQUESTS";
    case 500:
    case 502:
    case 503:
    case 504:
      return "FUNCTION_UNAVAILABLE";
    default:
      return std::nullopt;
  }
}

std::optional<std::string> sanitizedDetails(const std::optional<std::string>& details) {
  if (!details) return std::nullopt;
  return replyExcerpt(sanitizeSecrets(*details));
}

// The request of `action` on one device of one subscription, the ids trimmed and checked
// (a VpnProvisionException when one is not valid); `deviceName`, where the action takes one,
// stands between them.
Json deviceRequest(const char* action, std::string deviceId, std::string subscriptionId,
                   const std::optional<std::string>& deviceName = std::nullopt) {
  deviceId = lenient::trim(deviceId);
  subscriptionId = lenient::trim(subscriptionId);
  validateDeviceId(deviceId);
  validateSubscriptionId(subscriptionId);
  Json request = Json::object();
  request["action"] = action;
  request["deviceId"] = deviceId;
  if (deviceName) request["deviceName"] = *deviceName;
  request["subscriptionId"] = subscriptionId;
  return request;
}

}  // namespace

VpnProvisionRepository::VpnProvisionRepository(AccountService& account, FunctionsService& functions)
    : _account(&account), _functions(&functions) {}

QCoro::Task<Json> VpnProvisionRepository::getOrCreateDevice(std::string deviceId,
                                                            std::string deviceName,
                                                            std::string subscriptionId) {
  deviceName = lenient::trim(deviceName);
  Json request = deviceRequest("get_or_create", std::move(deviceId), std::move(subscriptionId),
                               deviceName.empty() ? std::string("My device") : deviceName);
  FunctionsService& functions = *_functions;
  QCoro::Task<void> signedIn = requireSignedIn<VpnProvisionException>(*_account);
  co_await std::move(signedIn);
  co_return co_await _executeFunction(functions, std::move(request),
                                      "دریافت کانفیگ VPN ناموفق بود.");
}

QCoro::Task<Json> VpnProvisionRepository::revokeDevice(std::string deviceId,
                                                       std::string subscriptionId) {
  Json request = deviceRequest("revoke", std::move(deviceId), std::move(subscriptionId));
  FunctionsService& functions = *_functions;
  QCoro::Task<void> signedIn = requireSignedIn<VpnProvisionException>(*_account);
  co_await std::move(signedIn);
  co_return co_await _executeFunction(functions, std::move(request), "حذف دستگاه VPN ناموفق بود.");
}

QCoro::Task<std::vector<ActiveVpnSubscription>> VpnProvisionRepository::getActiveSubscriptions() {
  FunctionsService& functions = *_functions;
  QCoro::Task<void> signedIn = requireSignedIn<VpnProvisionException>(*_account);
  co_await std::move(signedIn);
  Json request = Json::object();
  request["action"] = "list_active_subscriptions";
  const Json result =
      co_await _executeFunction(functions, std::move(request), "دریافت اشتراک‌های فعال ناموفق بود.");
  auto it = result.find("subscriptions");
  if (it == result.end() || !it->is_array()) {
    throw VpnProvisionException("پاسخ اشتراک‌های فعال معتبر نیست.",
                                "INVALID_SUBSCRIPTIONS_RESPONSE");
  }
  std::vector<ActiveVpnSubscription> kept;
  for (const Json& element : *it) {
    if (!element.is_object()) continue;
    try {
      ActiveVpnSubscription subscription = ActiveVpnSubscription::fromJson(element);
      if (lenient::toLower(lenient::trim(subscription.status)) == "active" &&
          subscription.isActive) {
        kept.push_back(std::move(subscription));
      }
    } catch (const std::exception&) {
      // An element that cannot be read is skipped.
    }
  }
  co_return kept;
}

QCoro::Task<Json> VpnProvisionRepository::_executeFunction(FunctionsService& functions,
                                                           Json request,
                                                           std::string failurePrefix) {
  ExecutionOptions options;
  options.async = false;
  options.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  QCoro::Task<AppwriteExecution> running =
      functions.createExecution(kFunctionId, request.dump(), options);
  QCoro::Task<AppwriteExecution> ran =
      afterFailure(std::move(running), [failurePrefix](const std::exception_ptr& error) {
        try {
          std::rethrow_exception(error);
        } catch (const VpnProvisionException&) {
          throw;
        } catch (const BackendError& backend) {
          throw mapBackendError(backend);
        } catch (const std::exception& other) {
          throw VpnProvisionException(failurePrefix + " " + sanitizeSecrets(errorText(other)));
        }
      });
  const AppwriteExecution execution = co_await std::move(ran);
  co_return parseExecution(execution.responseStatusCode, execution.responseBody);
}

Json VpnProvisionRepository::parseExecution(int statusCode, const std::string& body) {
  if (statusCode >= 200 && statusCode <= 299) {
    const std::string trimmed = lenient::trim(body);
    if (trimmed.empty()) {
      throw VpnProvisionException("Function با موفقیت اجرا شد، اما responseBody خالی است.",
                                  "EMPTY_FUNCTION_RESPONSE");
    }
    try {
      Json json = readJson(trimmed);
      if (json.is_discarded() || !json.is_object()) {
        throw VpnProvisionException("پاسخ Function JSON معتبر نیست.", "INVALID_FUNCTION_RESPONSE",
                                    std::nullopt, replyExcerpt(sanitizeSecrets(trimmed)));
      }
      auto ok = json.find("ok");
      if (ok != json.end() && ok->is_boolean() && ok->get<bool>()) return json;
      const FunctionErrorData data = errorDataFromMap(json);
      throw VpnProvisionException(sanitizeSecrets(data.message.value_or("عملیات VPN ناموفق بود.")),
                                  data.code, std::nullopt, sanitizedDetails(data.details));
    } catch (const VpnProvisionException&) {
      throw;
    } catch (const std::exception& error) {
      throw VpnProvisionException(
          "پردازش پاسخ Function ناموفق بود: " + sanitizeSecrets(errorText(error)),
          "FUNCTION_RESPONSE_PARSE_ERROR", std::nullopt, sanitizeSecrets(body));
    }
  }
  const FunctionErrorData data = extractErrorData(body);
  std::optional<std::string> code = data.code ? data.code : codeForStatus(statusCode);
  std::string message = data.message
                            ? sanitizeSecrets(*data.message)
                            : "Function با کد HTTP " + std::to_string(statusCode) + " پاسخ داد.";
  throw VpnProvisionException(std::move(message), std::move(code), statusCode,
                              sanitizedDetails(data.details));
}

VpnProvisionException VpnProvisionRepository::mapBackendError(const BackendError& error) {
  const std::string message = error.message().value_or("");
  const std::optional<int>& code = error.code();
  const std::optional<std::string> details =
      error.message() ? std::optional<std::string>(sanitizeSecrets(*error.message()))
                      : std::nullopt;
  if (code == 401) {
    return VpnProvisionException("نشست کاربری معتبر نیست؛ دوباره وارد حساب شو.", "UNAUTHORIZED",
                                 code, details);
  }
  if (code == 403) {
    return VpnProvisionException("دسترسی لازم برای انجام این عملیات وجود ندارد.", "FORBIDDEN", code,
                                 details);
  }
  if (code == 404) {
    return VpnProvisionException("Function مربوط به VPN پیدا نشد.", "FUNCTION_NOT_FOUND", code,
                                 details);
  }
  if (code == 429) {
    return VpnProvisionException("تعداد درخواست‌ها زیاد است؛ چند لحظه دیگر دوباره تلاش کن.",
                                 "TOO_MANY_REQUESTS", code, details);
  }
  if (!code || *code < 500) {
    return VpnProvisionException(
        message.empty() ? std::string("ارتباط با سرویس VPN ناموفق بود.") : sanitizeSecrets(message),
        normalizeCode(Json(error.type())), code, details);
  }
  return VpnProvisionException("سرویس VPN موقتاً در دسترس نیست؛ کمی بعد دوباره امتحان کن.",
                               "FUNCTION_UNAVAILABLE", code, details);
}

}  // namespace tesmir
