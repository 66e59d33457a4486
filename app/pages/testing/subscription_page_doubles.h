/*
 * Test doubles for the plans, configurations and profile services. Most overrides record or count
 * the call, then wait at a Gate, then rethrow the error the test stored, and otherwise answer with
 * a copy of a public field. Because the record comes before the gate, a test can see a request
 * that is still held. Gates start open, so an unheld request finishes inside the call.
 * FakeProfileServices has a separate gate for the profile, the primary config and logout;
 * getPlanTitles, device requests and clearing runtime state never wait.
 */
#pragma once

// Doubles of what the plans, configurations and profile pages ask of the backend. Every answer
// is set by the test; every request can be held at a gate; every call is recorded.

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/profile_page_services.h"
#include "pages/subscription_plans_services.h"
#include "pages/testing/gate.h"
#include "pages/vpn_configs_page_inputs.h"

namespace tesmir::pages::testing {

// QCoro moves from an lvalue given to co_return: the doubles answer with copies.

class FakePlansServices : public SubscriptionPlansServices {
 public:
  // One createPaymentForCurrentUser call, with its arguments as received and in the same order.
  struct Payment {
    std::int64_t amount;
    std::string planId;
    std::optional<std::string> renewalId;
  };

  QCoro::Task<std::vector<VpnPlan>> getActivePlans() override {
    // The count rises before the gate, so a test sees the load even while it is held.
    ++plansLoads;
    co_await gate.wait();
    // The stored error replaces `plans` and is thrown only after the gate, so a held request fails
    // only when the test releases it.
    if (plansError) std::rethrow_exception(plansError);
    std::vector<VpnPlan> copy = plans;
    co_return copy;
  }
  QCoro::Task<FreePlanActivationResult> activateFreePlan(std::string planId) override {
    // Activation and payment share `purchaseError` and the one `gate` with the loads, so a single
    // close holds all four requests.
    activations.push_back(planId);
    co_await gate.wait();
    if (purchaseError) std::rethrow_exception(purchaseError);
    FreePlanActivationResult copy = activation;
    co_return copy;
  }
  QCoro::Task<std::optional<VpnActiveSubscription>> getActiveSubscription() override {
    ++subscriptionLoads;
    co_await gate.wait();
    if (subscriptionError) std::rethrow_exception(subscriptionError);
    std::optional<VpnActiveSubscription> copy = subscription;
    co_return copy;
  }
  QCoro::Task<VpnBillingSession> createPaymentForCurrentUser(
      std::int64_t amount, std::string planId, std::optional<std::string> renewalId) override {
    payments.push_back({amount, planId, renewalId});
    co_await gate.wait();
    if (purchaseError) std::rethrow_exception(purchaseError);
    // `amount`, `planId` and `renewalId` are only recorded; the answer is always a session built
    // from `paymentUrl`.
    co_return VpnBillingSession{paymentUrl};
  }
  QString gatewayHost() const override { return gateway; }
  // Counts disposals so a test can check that the page disposed its services once.
  void dispose() override { ++disposed; }

  std::vector<VpnPlan> plans;
  std::exception_ptr plansError;
  std::optional<VpnActiveSubscription> subscription;
  std::exception_ptr subscriptionError;
  // The default activation answer; a test overwrites it when it needs another outcome.
  FreePlanActivationResult activation{false, "پلن هدیه با موفقیت فعال شد! 🎉", {}, {}};
  std::string paymentUrl = "https://gateway.zibal.ir/start/1001";
  std::exception_ptr purchaseError;
  QString gateway = QStringLiteral("gateway.zibal.ir");
  // Closing this gate holds every request of this double, including the purchase calls.
  Gate gate;

  int plansLoads = 0;
  int subscriptionLoads = 0;
  int disposed = 0;
  std::vector<Payment> payments;
  std::vector<std::string> activations;
};

class FakeConfigsSource : public VpnConfigsSource {
 public:
  QCoro::Task<std::vector<SavedVpnConfig>> getActiveSubscriptions() override {
    // Counts only this request, so a test compares `loads` before and after an action to tell
    // whether the page reloaded.
    ++loads;
    co_await gate.wait();
    if (error) std::rethrow_exception(error);
    std::vector<SavedVpnConfig> copy = subscriptions;
    co_return copy;
  }
  // Titles never wait, fail or count: only the subscriptions request can be held or made to fail.
  QCoro::Task<std::map<std::string, std::string>> getPlanTitles() override {
    std::map<std::string, std::string> copy = titles;
    co_return copy;
  }

  std::vector<SavedVpnConfig> subscriptions;
  std::map<std::string, std::string> titles;
  std::exception_ptr error;
  Gate gate;
  int loads = 0;
};

class FakeProfileServices : public ProfilePageServices {
 public:
  QCoro::Task<UserProfileData> fetchUserProfile() override {
    ++profileLoads;
    // Only the profile waits on `profileGate`; the config has its own gate, so a test can hold one
    // without the other.
    co_await profileGate.wait();
    if (profileError) std::rethrow_exception(profileError);
    UserProfileData copy = profile;
    co_return copy;
  }
  QCoro::Task<std::optional<VpnConfig>> getPrimaryConfig() override {
    // Never fails, only waits.
    co_await configGate.wait();
    std::optional<VpnConfig> copy = config;
    co_return copy;
  }
  // Records the id and can throw, but it has no gate, so the answer is immediate.
  QCoro::Task<std::vector<VpnDevice>> getDevicesBySubscriptionId(std::string id) override {
    deviceRequests.push_back(id);
    if (devicesError) std::rethrow_exception(devicesError);
    std::vector<VpnDevice> copy = devices;
    co_return copy;
  }
  QCoro::Task<> clearUserVpnRuntimeState() override {
    calls.push_back("clear");
    co_return;
  }
  QCoro::Task<> logout() override {
    // Recorded before the gate, so `calls` shows the order of "clear" and "logout" even while
    // logout is held.
    calls.push_back("logout");
    co_await logoutGate.wait();
    if (logoutError) std::rethrow_exception(logoutError);
    co_return;
  }

  UserProfileData profile;
  std::exception_ptr profileError;
  std::optional<VpnConfig> config;
  std::vector<VpnDevice> devices;
  std::exception_ptr devicesError;
  std::exception_ptr logoutError;
  Gate profileGate;
  Gate configGate;
  Gate logoutGate;
  int profileLoads = 0;
  std::vector<std::string> deviceRequests;
  std::vector<std::string> calls;
};

}  // namespace tesmir::pages::testing
