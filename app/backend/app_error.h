#pragma once

// The errors of the application module. They share one base with the link library
// (corvane::url::Error): a message, a display text that screens show unchanged, and a code that
// logic decides on. Every service raises its own type derived from AppError; the general kinds
// have fixed display texts.

#include <exception>
#include <optional>
#include <string>

#include "corvane/url/errors.h"

namespace tesmir {

using AppError = corvane::url::Error;
// "Bad state: <message>"
using StateError = corvane::url::StateError;
// "FormatException: <message>"
using FormatError = corvane::url::FormatError;
// "Invalid argument(s): <message>", or ArgumentError(message, name, value):
// Invalid argument (name): message: "value"
using ArgumentError = corvane::url::ArgumentError;
using corvane::url::errorCodeOf;

// A service's own error with the reply's code, HTTP status and details. Reads
// "<code>: <message>", or the message alone when there is no code.
class CodedError : public AppError {
 public:
  explicit CodedError(std::string message, std::optional<std::string> code = {},
                      std::optional<int> statusCode = {}, std::optional<std::string> details = {});

  const std::optional<std::string>& code() const { return _code; }
  const std::optional<int>& statusCode() const { return _statusCode; }
  const std::optional<std::string>& details() const { return _details; }

 private:
  std::optional<std::string> _code;
  std::optional<int> _statusCode;
  std::optional<std::string> _details;
};

// The text form of any caught error: what() (our errors' display text).
std::string errorText(const std::exception& error);
std::string errorText(const std::exception_ptr& error);

}  // namespace tesmir
