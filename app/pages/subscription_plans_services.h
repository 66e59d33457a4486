#pragma once

// What the plans page asks of the backend: the plans on sale, the current subscription, a free
// activation and a payment. The page owns one for as long as it is open; create() builds the one
// the program uses (its own billing repository with its own HTTP client, on the shared backend
// client), tests hand in a double.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/free_plan_activation_result.h"
#include "models/vpn_active_subscription.h"
#include "models/vpn_plan.h"
#include "services/vpn_billing_repository.h"

namespace tesmir {
class AppwriteConfig;
}

namespace tesmir::pages {

class SubscriptionPlansServices {
 public:
  virtual ~SubscriptionPlansServices() = default;

  virtual QCoro::Task<std::vector<VpnPlan>> getActivePlans() = 0;
  virtual QCoro::Task<FreePlanActivationResult> activateFreePlan(std::string planId) = 0;
  virtual QCoro::Task<std::optional<VpnActiveSubscription>> getActiveSubscription() = 0;
  virtual QCoro::Task<VpnBillingSession> createPaymentForCurrentUser(
      std::int64_t amountToman, std::string planId,
      std::optional<std::string> renewalSubscriptionId) = 0;
  // The host that payment addresses must be on before the browser opens them.
  virtual QString gatewayHost() const = 0;
  // Called when the page closes: the billing repository closes its HTTP client.
  virtual void dispose() = 0;

  // On the program's backend client, or on the given one (tests).
  static std::shared_ptr<SubscriptionPlansServices> create();
  static std::shared_ptr<SubscriptionPlansServices> create(AppwriteConfig& backend);
};

}  // namespace tesmir::pages
