/*
 * Reads a free-plan activation reply and supplies a fallback message when the reply has none.
 * defaultSuccess covers a reply that carried no object at all.
 */
#include "models/free_plan_activation_result.h"

#include "models/lenient_json.h"

namespace tesmir {

FreePlanActivationResult FreePlanActivationResult::fromJson(const Json& object) {
  FreePlanActivationResult result;
  auto renewal = object.find("isRenewal");
  // Only a JSON boolean true counts here; a string "true" or a number 1 leaves isRenewal false.
  result.isRenewal = renewal != object.end() && renewal->is_boolean() && renewal->get<bool>();
  auto message = object.find("message");
  if (message != object.end() && !message->is_null()) {
    result.message = lenient::textForm(*message);
  } else {
    // The fallback message chosen depends on isRenewal, which is read just above.
    result.message =
        result.isRenewal ? "اشتراک شما با موفقیت تمدید شد." : "پلن هدیه با موفقیت فعال شد! 🎉";
  }
  auto id = object.find("subscriptionId");
  // A numeric id becomes its text form, so 42 reads as "42".
  if (id != object.end() && !id->is_null()) result.subscriptionId = lenient::textForm(*id);
  auto subscription = object.find("subscription");
  if (subscription != object.end() && subscription->is_object()) {
    result.subscription = *subscription;
  }
  return result;
}

FreePlanActivationResult FreePlanActivationResult::defaultSuccess() {
  FreePlanActivationResult result;
  result.message = "پلن هدیه با موفقیت برای شما فعال شد! 🎉";
  return result;
}

}  // namespace tesmir
