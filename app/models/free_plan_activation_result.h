#pragma once

// The answer of a free-plan activation.

#include <optional>
#include <string>

#include "models/json.h"

namespace tesmir {

struct FreePlanActivationResult {
  bool isRenewal = false;
  std::string message;
  std::optional<std::string> subscriptionId;
  std::optional<Json> subscription;

  static FreePlanActivationResult fromJson(const Json& object);
  // The result when the answer carried no object.
  static FreePlanActivationResult defaultSuccess();
};

}  // namespace tesmir
