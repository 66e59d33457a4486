// Errors raised by the link and configuration library, and the base of every error of the
// application module.
//
// Every error carries a message, a display text and a code. The code is what logic decides on
// (never the display text): the general kinds' own words, or a server's or the native side's
// code word; empty when a service's error has none. The display texts of the general kinds are
// fixed so that every layer shows them the same way:
//   ArgumentError  "Invalid argument(s): <message>"
//                  or "Invalid argument (<name>): <message>: "<value>"" when it names the argument
//   StateError     "Bad state: <message>"
//   FormatError    "FormatException: <message>"
// what() gives the display text.
#pragma once

#include <stdexcept>
#include <string>

namespace corvane::url {

class Error : public std::runtime_error {
 public:
  const std::string& message() const { return message_; }
  const std::string& displayText() const { return display_text_; }
  const std::string& errorCode() const { return code_; }
  const char* what() const noexcept override { return display_text_.c_str(); }

 protected:
  Error(std::string message, std::string display_text, std::string code = {});

 private:
  std::string message_;
  std::string display_text_;
  std::string code_;
};

// The codes of the general kinds below.
inline constexpr const char* kInvalidArgument = "INVALID_ARGUMENT";
inline constexpr const char* kBadState = "BAD_STATE";
inline constexpr const char* kFormatError = "FORMAT_ERROR";

// The code of any caught error: errorCode() of ours, empty for the rest.
std::string errorCodeOf(const std::exception& error);

// Input that a caller passed was refused (a link, a subscription, a configuration).
class ArgumentError : public Error {
 public:
  explicit ArgumentError(std::string message);
  ArgumentError(std::string message, std::string name, std::string value);
};

// An object cannot do what was asked in its current state (a model that cannot be written).
class StateError : public Error {
 public:
  explicit StateError(std::string message);
};

// Text that should follow a format does not.
class FormatError : public Error {
 public:
  explicit FormatError(std::string message);
};

}  // namespace corvane::url
