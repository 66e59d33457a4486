#pragma once

// The first step of the provisioning function's clients: a user must be signed in. The account is
// read; any failure becomes the client's own error E (a CodedError) with the code UNAUTHORIZED.

#include <exception>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "backend/account_service.h"
#include "backend/after_failure.h"

namespace tesmir {

struct SignInFailure {
  std::string message;  // Persian, for the user
  std::optional<int> statusCode;
};

// What a failed account read means for the user.
SignInFailure describeSignInFailure(const std::exception_ptr& error);

template <typename E>
QCoro::Task<void> requireSignedIn(AccountService& account) {
  QCoro::Task<AppwriteUser> reading = account.get();
  QCoro::Task<AppwriteUser> checked =
      afterFailure(std::move(reading), [](const std::exception_ptr& error) {
        SignInFailure failure = describeSignInFailure(error);
        throw E(std::move(failure.message), "UNAUTHORIZED", failure.statusCode);
      });
  co_await std::move(checked);
}

}  // namespace tesmir
