/*
 * Builds the one backend client and the three services that share it.
 */
#include "backend/appwrite_config.h"

namespace tesmir {

AppwriteConfig::AppwriteConfig(BackendSettings settings,
                               std::shared_ptr<CredentialStore> credentialStore)
    : _client(std::move(settings), std::move(credentialStore)),
      _account(_client),
      _databases(_client),
      _functions(_client) {}

AppwriteConfig& AppwriteConfig::shared() {
  // Settings are loaded only on the first call.
  static AppwriteConfig instance(loadBackendSettings(),
                                 std::make_shared<KeychainCredentialStore>());
  return instance;
}

}  // namespace tesmir
