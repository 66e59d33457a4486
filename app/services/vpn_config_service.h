#pragma once

// The usable VPN server configurations of "vpn_configs".

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "backend/databases_service.h"
#include "models/vpn_config.h"

namespace tesmir {

class VpnConfigService {
 public:
  explicit VpnConfigService(DatabasesService& databases) : _databases(databases) {}

  // Any failure gives an empty list.
  QCoro::Task<std::vector<VpnConfig>> getActiveConfigs();
  QCoro::Task<std::optional<VpnConfig>> getPrimaryConfig();

 private:
  DatabasesService& _databases;
};

}  // namespace tesmir
