// Errors raised by the link and configuration library.
//
// Every error carries a message and a display text. The display texts of the general kinds are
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
  const char* what() const noexcept override { return display_text_.c_str(); }

 protected:
  Error(std::string message, std::string display_text);

 private:
  std::string message_;
  std::string display_text_;
};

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
