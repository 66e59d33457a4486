#pragma once

// Reads the active plans of "vpn_plans" and activates a free plan through "vpn-provision".

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "backend/app_error.h"
#include "backend/databases_service.h"
#include "backend/functions_service.h"
#include "models/free_plan_activation_result.h"
#include "models/vpn_plan.h"

namespace tesmir {

// A plan failure with its Persian message.
class VpnPlanException : public AppError {
 public:
  explicit VpnPlanException(std::string message) : AppError(message, message) {}
};

class VpnPlanService {
 public:
  VpnPlanService(DatabasesService& databases, FunctionsService& functions)
      : _databases(databases), _functions(functions) {}

  // The backend's error passes unchanged.
  QCoro::Task<std::vector<VpnPlan>> getActivePlans();
  // Raises VpnPlanException (or ArgumentError-free Persian messages only).
  QCoro::Task<FreePlanActivationResult> activateFreePlan(std::string planId);

  // The Persian text to show for any error.
  static std::string errorMessage(const std::exception& error);

  // Reads the execution of an activation: the result, or VpnPlanException.
  static FreePlanActivationResult parseActivation(const AppwriteExecution& execution);
  static std::optional<std::string> extractErrorMessage(const std::string& trimmedBody,
                                                        const std::string& errors);

 private:
  static QCoro::Task<FreePlanActivationResult> _activate(FunctionsService& functions,
                                                         std::string planId);

  DatabasesService& _databases;
  FunctionsService& _functions;
};

}  // namespace tesmir
