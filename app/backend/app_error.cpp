#include "backend/app_error.h"

#include "models/lenient_json.h"

namespace tesmir {

StateError::StateError(std::string message)
    : AppError("Bad state: " + message), _message(std::move(message)) {}

FormatError::FormatError(std::string message)
    : AppError("FormatException: " + message), _message(std::move(message)) {}

ArgumentError::ArgumentError(std::string message)
    : AppError("Invalid argument(s): " + message), _message(std::move(message)) {}

ArgumentError::ArgumentError(std::string name, std::string message, std::string value)
    : AppError("Invalid argument (" + name + "): " + message + ": \"" + value + "\""),
      _message(std::move(message)),
      _name(std::move(name)) {}

CodedError::CodedError(std::string message, std::optional<std::string> code,
                       std::optional<int> statusCode, std::optional<std::string> details)
    : AppError(code && !lenient::trim(*code).empty() ? *code + ": " + message : message),
      _message(std::move(message)),
      _code(std::move(code)),
      _statusCode(statusCode),
      _details(std::move(details)) {}

std::string errorText(const std::exception& error) {
  if (const auto* appError = dynamic_cast<const AppError*>(&error)) {
    return appError->displayText();
  }
  return error.what();
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return errorText(caught);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace tesmir
