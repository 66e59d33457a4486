#pragma once

// The single backend client of the application and its account, databases and functions
// services. shared() creates them on first use from the settings file and the OS credential
// store; tests build their own instance with other settings and a credential-store double.

#include <memory>

#include "backend/account_service.h"
#include "backend/appwrite_client.h"
#include "backend/backend_settings.h"
#include "backend/credential_store.h"
#include "backend/databases_service.h"
#include "backend/functions_service.h"

namespace tesmir {

class AppwriteConfig {
 public:
  AppwriteConfig(BackendSettings settings, std::shared_ptr<CredentialStore> credentialStore);

  // The process-wide instance.
  static AppwriteConfig& shared();

  AppwriteClient& client() { return _client; }
  AccountService& account() { return _account; }
  DatabasesService& databases() { return _databases; }
  FunctionsService& functions() { return _functions; }

 private:
  AppwriteClient _client;
  AccountService _account;
  DatabasesService _databases;
  FunctionsService _functions;
};

}  // namespace tesmir
