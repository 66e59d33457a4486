#pragma once

// What the profile page asks of the backend and the connection controller: the user's profile,
// the primary server configuration, the devices of a subscription, and sign-out. create() builds
// the program's; tests hand in a double.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/user_profile_data.h"
#include "models/vpn_config.h"
#include "models/vpn_device.h"

namespace tesmir {
class AppwriteConfig;
class VpnService;
}  // namespace tesmir

namespace tesmir::pages {

class ProfilePageServices {
 public:
  virtual ~ProfilePageServices() = default;

  virtual QCoro::Task<UserProfileData> fetchUserProfile() = 0;
  // None when no usable server configuration exists.
  virtual QCoro::Task<std::optional<VpnConfig>> getPrimaryConfig() = 0;
  virtual QCoro::Task<std::vector<VpnDevice>> getDevicesBySubscriptionId(
      std::string subscriptionId) = 0;
  // Stops the connection and forgets the active configuration; never fails.
  virtual QCoro::Task<> clearUserVpnRuntimeState() = 0;
  // Ends the session at the backend.
  virtual QCoro::Task<> logout() = 0;

  // On the program's backend client and connection controller, or on the given ones (tests).
  static std::shared_ptr<ProfilePageServices> create();
  static std::shared_ptr<ProfilePageServices> create(AppwriteConfig& backend,
                                                     VpnService& controller);
};

}  // namespace tesmir::pages
