#include "corvane/url/errors.h"

#include <utility>

namespace corvane::url {

Error::Error(std::string message, std::string display_text)
    : std::runtime_error(display_text),
      message_(std::move(message)),
      display_text_(std::move(display_text)) {}

ArgumentError::ArgumentError(std::string message)
    : Error(message, "Invalid argument(s): " + message) {}

ArgumentError::ArgumentError(std::string message, std::string name, std::string value)
    : Error(message, "Invalid argument (" + name + "): " + message + ": \"" + value + "\"") {}

StateError::StateError(std::string message) : Error(message, "Bad state: " + message) {}

FormatError::FormatError(std::string message) : Error(message, "FormatException: " + message) {}

}  // namespace corvane::url
