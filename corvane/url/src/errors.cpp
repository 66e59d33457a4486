/*
 * Error kinds for the library: each carries a bare message, a display text with a kind prefix, and
 * a code. errorCodeOf reads the code back from any std::exception and gives an empty string for
 * exceptions of other types.
 */
#include "corvane/url/errors.h"

#include <utility>

namespace corvane::url {

Error::Error(std::string message, std::string display_text, std::string code)
    : std::runtime_error(display_text),
      message_(std::move(message)),
      display_text_(std::move(display_text)),
      code_(std::move(code)) {}

std::string errorCodeOf(const std::exception& error) {
  const auto* ours = dynamic_cast<const Error*>(&error);
  return ours != nullptr ? ours->errorCode() : std::string();
}

ArgumentError::ArgumentError(std::string message)
    : Error(message, "Invalid argument(s): " + message, kInvalidArgument) {}

// For example, ArgumentError("bad", "port", "x") displays as: Invalid argument (port): bad: "x".
ArgumentError::ArgumentError(std::string message, std::string name, std::string value)
    : Error(message, "Invalid argument (" + name + "): " + message + ": \"" + value + "\"",
            kInvalidArgument) {}

StateError::StateError(std::string message) : Error(message, "Bad state: " + message, kBadState) {}

FormatError::FormatError(std::string message)
    : Error(message, "FormatException: " + message, kFormatError) {}

}  // namespace corvane::url
