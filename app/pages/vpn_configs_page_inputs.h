#pragma once

// What the configurations page is given: the loads of its data and its two actions.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/saved_vpn_config.h"

namespace tesmir {
class DatabasesService;
class VpnProvisionRepository;
}  // namespace tesmir

namespace tesmir::pages {

// An asynchronous action on one subscription; it fails with the error of the step that failed.
using SubscriptionAction = std::function<QCoro::Task<>(SavedVpnConfig)>;

struct SubscriptionActions {
  // Provisions this device for the subscription, imports its link, saves it as the user's active
  // subscription and connects.
  SubscriptionAction onSelectSubscription;
  // Opens the plans page to renew the subscription; completes when that page closes.
  SubscriptionAction onRenewSubscription;
};

// The page's data: the user's active subscriptions and the plans' titles.
class VpnConfigsSource {
 public:
  virtual ~VpnConfigsSource() = default;
  virtual QCoro::Task<std::vector<SavedVpnConfig>> getActiveSubscriptions() = 0;
  // Plan id -> title; never fails (an empty map instead).
  virtual QCoro::Task<std::map<std::string, std::string>> getPlanTitles() = 0;

  // The program's: the configurations service on the program's provisioning client and the
  // shared databases service; or on the given ones (tests).
  static std::shared_ptr<VpnConfigsSource> create();
  static std::shared_ptr<VpnConfigsSource> create(std::shared_ptr<VpnProvisionRepository> provision,
                                                  DatabasesService& databases);
};

}  // namespace tesmir::pages
