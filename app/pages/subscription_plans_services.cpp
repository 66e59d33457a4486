#include "pages/subscription_plans_services.h"

#include "backend/appwrite_config.h"
#include "services/vpn_plan_service.h"

namespace tesmir::pages {

namespace {

class BackendPlansServices : public SubscriptionPlansServices {
 public:
  explicit BackendPlansServices(AppwriteConfig& backend)
      : _plans(backend.databases(), backend.functions()),
        _billing(backend.account(), backend.databases(),
                 backend.client().settings().paymentBaseUrl()),
        _gatewayHost(backend.client().settings().gatewayHost) {}

  QCoro::Task<std::vector<VpnPlan>> getActivePlans() override { return _plans.getActivePlans(); }
  QCoro::Task<FreePlanActivationResult> activateFreePlan(std::string planId) override {
    return _plans.activateFreePlan(std::move(planId));
  }
  QCoro::Task<std::optional<VpnActiveSubscription>> getActiveSubscription() override {
    return _billing.getActiveSubscription();
  }
  QCoro::Task<VpnBillingSession> createPaymentForCurrentUser(
      std::int64_t amountToman, std::string planId,
      std::optional<std::string> renewalSubscriptionId) override {
    return _billing.createPaymentForCurrentUser(amountToman, std::move(planId),
                                                std::move(renewalSubscriptionId));
  }
  QString gatewayHost() const override { return _gatewayHost; }
  void dispose() override { _billing.dispose(); }

 private:
  VpnPlanService _plans;
  VpnBillingRepository _billing;
  QString _gatewayHost;
};

}  // namespace

std::shared_ptr<SubscriptionPlansServices> SubscriptionPlansServices::create() {
  return create(AppwriteConfig::shared());
}

std::shared_ptr<SubscriptionPlansServices> SubscriptionPlansServices::create(
    AppwriteConfig& backend) {
  return std::make_shared<BackendPlansServices>(backend);
}

}  // namespace tesmir::pages
