// The program's services, each made once and wired together here: the connection controller
// with its provisioning client, the device storage, the connection's user flows and the backend
// client. The entry, the tray and the page models QML makes take theirs from here; tests make
// their own parts instead.
#pragma once

#include <memory>

namespace tesmir {
class AppwriteConfig;
class ConnectionFlows;
class DeviceStorageService;
class VpnProvisionRepository;
class VpnService;
}  // namespace tesmir

namespace tesmir::app {

struct AppServices {
  VpnService& controller;
  AppwriteConfig& backend;
  std::shared_ptr<VpnProvisionRepository> provisionRepository;
  std::shared_ptr<DeviceStorageService> deviceStorage;
  std::shared_ptr<ConnectionFlows> flows;

  // Made on first use; lives as long as the process.
  static AppServices& shared();
};

}  // namespace tesmir::app
