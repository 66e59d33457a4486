/*
 * Binds ProfilePageServices to the program's backend client and connection controller.
 * BackendProfileServices builds a profile service, a config service and a devices repository from
 * the backend's account, databases and functions, and forwards each call to one of them; clearing
 * the connection state goes to the controller. The controller is kept by reference, so it must
 * outlive the returned object.
 */
#include "pages/profile_page_services.h"

#include "backend/appwrite_config.h"
#include "services/profile_service.h"
#include "services/vpn_config_service.h"
#include "services/vpn_devices_repository.h"
#include "services/vpn_service.h"

namespace tesmir::pages {

namespace {

class BackendProfileServices : public ProfilePageServices {
 public:
  BackendProfileServices(AppwriteConfig& backend, VpnService& controller)
      : _controller(controller),
        _profile(backend.account(), backend.databases()),
        _configs(backend.databases()),
        _devices(backend.account(), backend.functions()) {}

  // Each method returns the wrapped service's task directly, without awaiting it.
  QCoro::Task<UserProfileData> fetchUserProfile() override { return _profile.fetchUserProfile(); }
  QCoro::Task<std::optional<VpnConfig>> getPrimaryConfig() override {
    return _configs.getPrimaryConfig();
  }
  QCoro::Task<std::vector<VpnDevice>> getDevicesBySubscriptionId(
      std::string subscriptionId) override {
    return _devices.getDevicesBySubscriptionId(std::move(subscriptionId));
  }
  QCoro::Task<> clearUserVpnRuntimeState() override {
    return _controller.clearUserVpnRuntimeState();
  }
  QCoro::Task<> logout() override { return _profile.logout(); }

 private:
  VpnService& _controller;
  ProfileService _profile;
  VpnConfigService _configs;
  VpnDevicesRepository _devices;
};

}  // namespace

std::shared_ptr<ProfilePageServices> ProfilePageServices::create() {
  // The parameterless form uses the process-wide backend client and controller instances.
  return create(AppwriteConfig::shared(), VpnService::instance());
}

std::shared_ptr<ProfilePageServices> ProfilePageServices::create(AppwriteConfig& backend,
                                                                 VpnService& controller) {
  return std::make_shared<BackendProfileServices>(backend, controller);
}

}  // namespace tesmir::pages
