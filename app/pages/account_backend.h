#pragma once

// The backend services the account screens call when QML creates them: the shared backend
// client's, or doubles that a screen test put in their place.

namespace tesmir {
class AccountService;
class FunctionsService;
}  // namespace tesmir

namespace tesmir::pages {

class AccountBackend {
 public:
  static AccountService& account();
  static FunctionsService& functions();

  // For screen tests: the screens created from now on use these (both null: the shared client
  // again). The services must outlive those screens.
  static void useForTests(AccountService* account, FunctionsService* functions);
};

}  // namespace tesmir::pages
