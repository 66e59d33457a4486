/*
 * Reads the active server configurations from vpn_configs in sort_order and keeps those that
 * report themselves usable. getPrimaryConfig takes the first of that list.
 */
#include "services/vpn_config_service.h"

#include "backend/appwrite_query.h"
#include "backend/debug_log.h"

namespace tesmir {

QCoro::Task<std::vector<VpnConfig>> VpnConfigService::getActiveConfigs() {
  std::vector<VpnConfig> configs;
  try {
    // A named vector: GCC 12 cannot keep an initializer list alive across co_await.
    std::vector<std::string> queries = {Query::equal("is_active", true),
                                        Query::orderAsc("sort_order"), Query::limit(100)};
    const AppwriteDocumentList list =
        co_await _databases.listDocuments("tesmir_vpn", "vpn_configs", std::move(queries));
    for (const AppwriteDocument& document : list.documents) {
      Json data = document.data;
      data["$id"] = document.id;
      VpnConfig config = VpnConfig::fromJson(data);
      if (config.isUsable()) configs.push_back(std::move(config));
    }
  } catch (const std::exception& error) {
    logEvent("VpnConfigService",
             "Could not read server configurations: " + std::string(error.what()));
    // Clearing the list means a failure partway through returns an empty list, even if some
    // documents had already been converted.
    configs.clear();
  }
  co_return configs;
}

QCoro::Task<std::optional<VpnConfig>> VpnConfigService::getPrimaryConfig() {
  std::vector<VpnConfig> configs = co_await getActiveConfigs();
  // When there is no usable configuration, or the read failed, the result is nullopt. Otherwise
  // the configuration with the lowest sort_order is chosen.
  if (configs.empty()) co_return std::nullopt;
  co_return configs.front();
}

}  // namespace tesmir
