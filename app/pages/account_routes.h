#pragma once

// The pages the sign-in screen pushes over itself.

namespace tesmir::pages::routes {

// Closes with true once the new account is signed in.
inline constexpr const char* kRegister = "/register";
// Closes with true once the password was reset.
inline constexpr const char* kForgotPassword = "/forgot-password";

}  // namespace tesmir::pages::routes
