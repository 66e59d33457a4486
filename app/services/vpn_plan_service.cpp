#include "services/vpn_plan_service.h"

#include "backend/after_failure.h"
#include "backend/appwrite_query.h"
#include "backend/backend_error.h"
#include "backend/debug_log.h"
#include "models/lenient_json.h"

namespace tesmir {

QCoro::Task<std::vector<VpnPlan>> VpnPlanService::getActivePlans() {
  logEvent("VpnPlanService", "🔍 Fetching plans from Appwrite...");
  logEvent("VpnPlanService", "🔍 DB: tesmir_vpn | Coll: vpn_plans");
  // A named vector: GCC 12 cannot keep an initializer list alive across co_await.
  std::vector<std::string> queries = {Query::equal("is_active", true),
                                      Query::orderAsc("sort_order"), Query::limit(100)};
  QCoro::Task<AppwriteDocumentList> listing =
      _databases.listDocuments("tesmir_vpn", "vpn_plans", std::move(queries));
  QCoro::Task<AppwriteDocumentList> listed =
      afterFailure(std::move(listing), [](const std::exception_ptr& error) {
        logEvent("VpnPlanService", "❌ Error loading active plans: " + errorText(error));
      });
  const AppwriteDocumentList list = co_await std::move(listed);

  logEvent("VpnPlanService", "📦 Total documents fetched: " + std::to_string(list.total));
  std::vector<VpnPlan> plans;
  for (const AppwriteDocument& document : list.documents) {
    try {
      VpnPlan plan = VpnPlan::fromDocument(document.id, document.data);
      const bool valid = plan.isValid();
      logEvent("VpnPlanService", "🧩 Parsed Plan: title=\"" + plan.title +
                                     "\", price=" + std::to_string(plan.priceToman) +
                                     ", isValid=" + (valid ? "true" : "false"));
      if (valid) {
        logEvent("VpnPlanService", "✅ Plan ACCEPTED: " + plan.title);
        plans.push_back(std::move(plan));
      } else {
        logEvent("VpnPlanService", "❌ Plan REJECTED by isValid getter: " + plan.title +
                                       " (Price: " + std::to_string(plan.priceToman) + ")");
      }
    } catch (const std::exception& error) {
      logEvent("VpnPlanService",
               "💥 ERROR parsing document " + document.id + ": " + errorText(error));
    }
  }
  logEvent("VpnPlanService", "🚀 Final valid plans count: " + std::to_string(plans.size()));
  co_return plans;
}

std::optional<std::string> VpnPlanService::extractErrorMessage(const std::string& trimmedBody,
                                                               const std::string& errors) {
  if (!trimmedBody.empty()) {
    const Json json = readJson(trimmedBody);
    if (json.is_object()) {
      const Json& value = lenient::firstPresent(json, {"error", "message", "msg"});
      const std::string text = value.is_null() ? "" : lenient::trim(lenient::textForm(value));
      if (!text.empty()) return text;
    } else if (json.is_discarded() && trimmedBody.front() != '{' && trimmedBody.front() != '[') {
      return trimmedBody;
    }
  }
  if (!lenient::trim(errors).empty()) {
    std::string line = lenient::trim(errors);
    line = line.substr(0, line.find('\n'));
    if (line.rfind("Error:", 0) == 0) line = line.substr(6);
    line = lenient::trim(line);
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

FreePlanActivationResult VpnPlanService::parseActivation(const AppwriteExecution& execution) {
  const std::string body = lenient::trim(execution.responseBody);
  const int code = execution.responseStatusCode;
  if (code < 200 || code > 299 || execution.status != "completed") {
    throw VpnPlanException(
        extractErrorMessage(body, execution.errors)
            .value_or("خطا در فعال‌سازی پلن رایگان (کد " + std::to_string(code) + ")"));
  }
  if (!body.empty()) {
    const Json json = readJson(body);
    if (json.is_object()) {
      auto isFalse = [&json](const char* key) {
        auto it = json.find(key);
        return it != json.end() && it->is_boolean() && !it->get<bool>();
      };
      if (isFalse("ok") || isFalse("success")) {
        const Json& message = lenient::firstPresent(json, {"error", "message"});
        throw VpnPlanException(message.is_null() ? std::string("فعال‌سازی پلن با خطا مواجه شد.")
                                                 : lenient::textForm(message));
      }
      return FreePlanActivationResult::fromJson(json);
    }
    if (json.is_discarded()) {
      logEvent("VpnPlanService", "⚠️ Response body was not JSON: " + body);
    }
  }
  return FreePlanActivationResult::defaultSuccess();
}

QCoro::Task<FreePlanActivationResult> VpnPlanService::activateFreePlan(std::string planId) {
  const std::string id = lenient::trim(planId);
  if (id.empty()) throw VpnPlanException("شناسه پلن نامعتبر است.");
  logEvent("VpnPlanService", "🎁 Activating free plan: " + id);

  QCoro::Task<FreePlanActivationResult> activating = _activate(_functions, id);
  QCoro::Task<FreePlanActivationResult> activated =
      afterFailure(std::move(activating), [](const std::exception_ptr& error) {
        try {
          std::rethrow_exception(error);
        } catch (const BackendError& backend) {
          logEvent("VpnPlanService",
                   "❌ Appwrite error while activating free plan. Code=" +
                       (backend.code() ? std::to_string(*backend.code()) : std::string("null")) +
                       " Message=" + backend.message().value_or(""));
          throw VpnPlanException(errorMessage(backend));
        } catch (const std::exception& other) {
          logEvent("VpnPlanService", "❌ Failed to activate free plan: " + errorText(other));
        }
      });
  co_return co_await std::move(activated);
}

QCoro::Task<FreePlanActivationResult> VpnPlanService::_activate(FunctionsService& functions,
                                                                std::string planId) {
  Json request = Json::object();
  request["action"] = "activate_free_plan";
  request["planId"] = planId;
  ExecutionOptions options;
  options.async = false;
  const AppwriteExecution execution =
      co_await functions.createExecution("vpn-provision", request.dump(), options);
  logEvent("VpnPlanService", "📥 Status: " + execution.status +
                                 ", Code: " + std::to_string(execution.responseStatusCode) +
                                 ", Body: " + execution.responseBody);
  co_return parseActivation(execution);
}

std::string VpnPlanService::errorMessage(const std::exception& error) {
  if (const auto* backend = dynamic_cast<const BackendError*>(&error)) {
    const std::string message = lenient::trim(backend->message().value_or(""));
    const std::optional<int>& code = backend->code();
    if (code == 401) return "برای مشاهده یا فعال‌سازی پلن‌ها ابتدا وارد حساب کاربری شوید.";
    if (code == 403)
      return message.empty() ? "شما دسترسی لازم برای این عملیات را ندارید." : message;
    if (code == 404) return "کالکشن یا اطلاعات پلن در سرور یافت نشد.";
    if (code == 429) return "تعداد درخواست‌ها بیش از حد مجاز است. لطفاً کمی بعد تلاش کنید.";
    if (!message.empty()) return message;
    return "خطای سرور Appwrite (" + (code ? std::to_string(*code) : std::string("null")) + ")";
  }
  std::string text = errorText(error);
  // Only a leading "Exception: " goes; "FormatException: x" keeps its kind.
  if (text.rfind("Exception: ", 0) == 0) text.erase(0, std::string("Exception: ").size());
  text = lenient::trim(text);
  return text.empty() ? "خطایی رخ داد. اتصال اینترنت را بررسی و دوباره تلاش کنید." : text;
}

}  // namespace tesmir
