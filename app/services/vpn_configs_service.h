#pragma once

// The configurations page's data: the user's active subscriptions and the titles of the plans.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "backend/databases_service.h"
#include "models/saved_vpn_config.h"
#include "services/vpn_provision_repository.h"

namespace tesmir {

class VpnConfigsService {
 public:
  // The provisioning client is shared with the page that owns both; a call keeps it alive.
  VpnConfigsService(std::shared_ptr<VpnProvisionRepository> provision, DatabasesService& databases)
      : _provision(std::move(provision)), _databases(databases) {}

  // Errors of the provisioning client pass through.
  QCoro::Task<std::vector<SavedVpnConfig>> getActiveSubscriptions();
  // Plan id -> title; any failure gives an empty map.
  QCoro::Task<std::map<std::string, std::string>> getPlanTitles();

 private:
  std::shared_ptr<VpnProvisionRepository> _provision;
  DatabasesService& _databases;
};

}  // namespace tesmir
