/*
 * Gives the saved configurations for the user's active subscriptions, and a map from plan id to
 * plan title. The subscriptions come from the provisioning repository and are filtered here. The
 * plan titles are read directly from the vpn_plans collection, and a failed read gives an empty
 * map.
 */
#include "services/vpn_configs_service.h"

#include "backend/appwrite_query.h"
#include "backend/debug_log.h"
#include "models/lenient_json.h"

namespace tesmir {

QCoro::Task<std::vector<SavedVpnConfig>> VpnConfigsService::getActiveSubscriptions() {
  // A local copy of the shared pointer keeps the repository alive across the co_await. Unlike
  // getPlanTitles, this method does not catch a failure of the request, so it reaches the caller.
  const std::shared_ptr<VpnProvisionRepository> provision = _provision;
  QCoro::Task<std::vector<ActiveVpnSubscription>> request = provision->getActiveSubscriptions();
  const std::vector<ActiveVpnSubscription> subscriptions = co_await std::move(request);
  std::vector<SavedVpnConfig> configs;
  for (const ActiveVpnSubscription& subscription : subscriptions) {
    // Both the status text (trimmed, compared without regard to case) and the isActive flag must
    // say active; either one alone is not enough.
    if (lenient::toLower(lenient::trim(subscription.status)) == "active" && subscription.isActive) {
      configs.push_back(SavedVpnConfig::fromServer(subscription));
    }
  }
  co_return configs;
}

QCoro::Task<std::map<std::string, std::string>> VpnConfigsService::getPlanTitles() {
  std::map<std::string, std::string> titles;
  try {
    // A named vector: GCC 12 cannot keep an initializer list alive across co_await.
    std::vector<std::string> queries = {Query::limit(100)};
    const AppwriteDocumentList list =
        co_await _databases.listDocuments("tesmir_vpn", "vpn_plans", std::move(queries));
    for (const AppwriteDocument& document : list.documents) {
      const std::string id = lenient::trim(document.id);
      const std::string title = lenient::readText(lenient::firstPresent(document.data, {"title"}));
      // Documents whose trimmed id or title is empty are skipped. When two documents share an id,
      // the title read last is kept.
      if (!id.empty() && !title.empty()) titles[id] = title;
    }
  } catch (const std::exception& error) {
    logEvent("VpnConfigsService", "Could not read plan titles: " + std::string(error.what()));
    titles.clear();
  }
  co_return titles;
}

}  // namespace tesmir
