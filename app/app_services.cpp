#include "app_services.h"

#include "backend/appwrite_config.h"
#include "services/connection_flows.h"
#include "services/device_identity_service.h"
#include "services/device_storage_service.h"
#include "services/preferences_store.h"
#include "services/vpn_provision_repository.h"
#include "services/vpn_service.h"
#include "ui/ui_services.h"

namespace tesmir::app {
namespace {

AppServices make() {
  AppwriteConfig& backend = AppwriteConfig::shared();
  VpnService& controller = VpnService::instance();
  auto provision = std::make_shared<VpnProvisionRepository>(backend.account(), backend.functions());
  controller.setApplicationId(backend.client().settings().applicationId.toStdString());
  controller.setProvisionRepository(provision);
  auto storage = std::make_shared<DeviceStorageService>(sharedPreferences());

  ConnectionFlowParts parts;
  parts.controller = &controller;
  parts.account = &backend.account();
  parts.deviceStorage = storage;
  parts.makeDeviceIdentity = [] {
    return std::make_unique<DeviceIdentityService>(sharedPreferences());
  };
  parts.ui = [] { return ui::UiServices::current(); };
  auto flows = std::make_shared<ConnectionFlows>(std::move(parts));
  return AppServices{controller, backend, std::move(provision), std::move(storage),
                     std::move(flows)};
}

}  // namespace

AppServices& AppServices::shared() {
  static AppServices services = make();
  return services;
}

}  // namespace tesmir::app
