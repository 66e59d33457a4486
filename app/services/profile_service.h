#pragma once

// Sign-out and the profile page's data: name, e-mail and subscription history.

#include <qcoro/qcorotask.h>

#include "backend/account_service.h"
#include "backend/databases_service.h"
#include "models/user_profile_data.h"

namespace tesmir {

class ProfileService {
 public:
  ProfileService(AccountService& account, DatabasesService& databases)
      : _account(account), _databases(databases) {}

  // Deletes the current session; a backend error passes to the caller unchanged.
  QCoro::Task<void> logout();
  // Errors of the backend pass unchanged; a malformed record raises FormatError.
  QCoro::Task<UserProfileData> fetchUserProfile();

 private:
  AccountService& _account;
  DatabasesService& _databases;
};

}  // namespace tesmir
