#include "services/vpn_devices_repository.h"

#include "backend/after_failure.h"
#include "backend/backend_error.h"
#include "backend/http_exchange.h"
#include "backend/secret_sanitizer.h"
#include "models/lenient_json.h"
#include "services/signed_in.h"

namespace tesmir {

std::vector<VpnDevice> VpnDevicesRepository::parseDevicesExecution(int statusCode,
                                                                   const std::string& body) {
  // Answers can carry the devices' VLESS ids: details are sanitised before they are kept.
  if (statusCode < 200 || statusCode > 299) {
    throw VpnDevicesException("Function با کد HTTP " + std::to_string(statusCode) + " پاسخ داد.",
                              "VPN_FUNCTION_FAILED", statusCode,
                              replyExcerpt(sanitizeSecrets(body)));
  }
  if (lenient::trim(body).empty()) {
    throw VpnDevicesException("پاسخ Function خالی است.", "EMPTY_FUNCTION_RESPONSE");
  }
  const Json reply = readJson(body);
  if (reply.is_discarded()) {
    throw VpnDevicesException("پردازش پاسخ Function ناموفق بود.", "INVALID_FUNCTION_RESPONSE",
                              std::nullopt, "The answer is not JSON");
  }
  if (!reply.is_object()) {
    throw VpnDevicesException("پردازش پاسخ Function ناموفق بود.", "INVALID_FUNCTION_RESPONSE",
                              std::nullopt, "The answer is not a JSON object");
  }
  auto ok = reply.find("ok");
  if (ok == reply.end() || !ok->is_boolean() || !ok->get<bool>()) {
    std::string message =
        lenient::textOf(reply, "error")
            .value_or(
                lenient::textOf(reply, "message").value_or("عملیات دریافت دستگاه‌ها ناموفق بود."));
    throw VpnDevicesException(sanitizeSecrets(message), lenient::textOf(reply, "code"),
                              std::nullopt, lenient::textOf(reply, "details"));
  }
  auto devices = reply.find("devices");
  if (devices == reply.end() || !devices->is_array()) {
    throw VpnDevicesException("پاسخ دستگاه‌های VPN معتبر نیست.", "INVALID_DEVICES_RESPONSE");
  }
  std::vector<VpnDevice> result;
  for (const Json& element : *devices) {
    if (!element.is_object()) continue;
    try {
      VpnDevice device = VpnDevice::fromJson(element);
      if (!lenient::trim(device.deviceId).empty()) result.push_back(std::move(device));
    } catch (const std::exception&) {
      // An element that cannot be read is skipped.
    }
  }
  return result;
}

QCoro::Task<std::vector<VpnDevice>> VpnDevicesRepository::getDevices() {
  FunctionsService& functions = _functions;  // this repository may be gone after the co_await
  QCoro::Task<void> signedIn = requireSignedIn<VpnDevicesException>(_account);
  co_await std::move(signedIn);

  Json request = Json::object();
  request["action"] = "list_devices";
  ExecutionOptions options;
  options.async = false;
  options.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  QCoro::Task<AppwriteExecution> running =
      functions.createExecution("vpn-provision", request.dump(), options);
  QCoro::Task<AppwriteExecution> listed =
      afterFailure(std::move(running), [](const std::exception_ptr& error) {
        try {
          std::rethrow_exception(error);
        } catch (const BackendError& backend) {
          throw VpnDevicesException(backend.message().value_or("دریافت دستگاه‌های VPN ناموفق بود."),
                                    backend.type(), backend.code(), backend.displayText());
        } catch (const std::exception& other) {
          throw VpnDevicesException("دریافت دستگاه‌های VPN ناموفق بود. " + errorText(other));
        }
      });
  const AppwriteExecution execution = co_await std::move(listed);
  co_return parseDevicesExecution(execution.responseStatusCode, execution.responseBody);
}

QCoro::Task<std::vector<VpnDevice>> VpnDevicesRepository::getDevicesBySubscriptionId(
    std::string subscriptionId) {
  const std::string id = lenient::trim(subscriptionId);
  if (id.empty()) {
    throw VpnDevicesException("شناسه اشتراک نمی‌تواند خالی باشد.", "INVALID_SUBSCRIPTION_ID");
  }
  std::vector<VpnDevice> devices = co_await getDevices();
  std::erase_if(devices, [&id](const VpnDevice& device) { return device.subscriptionId != id; });
  co_return devices;
}

}  // namespace tesmir
