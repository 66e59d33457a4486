/*
 * Builds CodedError's display text and turns any caught error into text.
 */
#include "backend/app_error.h"

#include "models/lenient_json.h"

namespace tesmir {

CodedError::CodedError(std::string message, std::optional<std::string> code,
                       std::optional<int> statusCode, std::optional<std::string> details)
    : AppError(message, code && !lenient::trim(*code).empty() ? *code + ": " + message : message,
               code.value_or("")),
      _code(std::move(code)),
      _statusCode(statusCode),
      _details(std::move(details)) {}

std::string errorText(const std::exception& error) { return error.what(); }

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return errorText(caught);
  } catch (...) {
    // An error not derived from std::exception has no text of its own.
    return "unknown error";
  }
}

}  // namespace tesmir
