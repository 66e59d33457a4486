/*
 * Builds each general error's display text from a fixed prefix and keeps the bare message apart.
 * errorText prefers displayText() for AppError types, found by dynamic_cast, and falls back to
 * what() for the rest.
 */
#include "services/app_error.h"

namespace tesmir {

StateError::StateError(std::string message)
    : AppError("Bad state: " + message), _message(std::move(message)) {}

FormatError::FormatError(std::string message)
    : AppError("FormatException: " + message), _message(std::move(message)) {}

ArgumentError::ArgumentError(std::string message)
    : AppError("Invalid argument(s): " + message), _message(std::move(message)) {}

// For example ("port", "must be positive", "0") shows: Invalid argument (port): must be positive:
// "0".
ArgumentError::ArgumentError(std::string name, std::string message, std::string value)
    : AppError("Invalid argument (" + name + "): " + message + ": \"" + value + "\""),
      _message(std::move(message)),
      _name(std::move(name)) {}

std::string errorText(const std::exception& error) {
  if (const auto* appError = dynamic_cast<const AppError*>(&error)) {
    return appError->displayText();
  }
  return error.what();
}

}  // namespace tesmir
