/*
 * Turns a failed account read into a user message and an optional status. Backend errors keep
 * their message and code; any other exception gets a prefix and sanitized text.
 */
#include "services/signed_in.h"

#include "backend/backend_error.h"
#include "backend/secret_sanitizer.h"

namespace tesmir {

SignInFailure describeSignInFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BackendError& backend) {
    return {backend.message().value_or("ابتدا وارد حساب کاربری شوید."), backend.code()};
  } catch (const std::exception& other) {
    return {"احراز هویت Appwrite ناموفق بود: " + sanitizeSecrets(errorText(other)), std::nullopt};
  }
}

}  // namespace tesmir
