/*
 * Hands the account screens their backend services on every call. It returns the test pointers
 * while useForTests has set them, otherwise the shared Appwrite configuration's.
 */
#include "pages/account_backend.h"

#include "backend/appwrite_config.h"

namespace tesmir::pages {

namespace {

AccountService* testAccount = nullptr;
FunctionsService* testFunctions = nullptr;

}  // namespace

AccountService& AccountBackend::account() {
  return testAccount != nullptr ? *testAccount : AppwriteConfig::shared().account();
}

FunctionsService& AccountBackend::functions() {
  return testFunctions != nullptr ? *testFunctions : AppwriteConfig::shared().functions();
}

void AccountBackend::useForTests(AccountService* account, FunctionsService* functions) {
  testAccount = account;
  testFunctions = functions;
}

}  // namespace tesmir::pages
