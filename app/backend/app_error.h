#pragma once

// The errors of the application module. Every service raises its own type derived from AppError;
// screens show displayText() unchanged. The general kinds below have fixed display texts.

#include <exception>
#include <optional>
#include <string>

namespace tesmir {

class AppError : public std::exception {
 public:
  explicit AppError(std::string displayText) : _displayText(std::move(displayText)) {}
  const std::string& displayText() const { return _displayText; }
  const char* what() const noexcept override { return _displayText.c_str(); }

 private:
  std::string _displayText;
};

// "Bad state: <message>"
class StateError : public AppError {
 public:
  explicit StateError(std::string message);
  const std::string& message() const { return _message; }

 private:
  std::string _message;
};

// "FormatException: <message>"
class FormatError : public AppError {
 public:
  explicit FormatError(std::string message);
  const std::string& message() const { return _message; }

 private:
  std::string _message;
};

// "Invalid argument(s): <message>", or with a name: Invalid argument (name): message: "value"
class ArgumentError : public AppError {
 public:
  explicit ArgumentError(std::string message);
  ArgumentError(std::string name, std::string message, std::string value);
  const std::string& message() const { return _message; }
  const std::optional<std::string>& name() const { return _name; }

 private:
  std::string _message;
  std::optional<std::string> _name;
};

// A service's own error with the reply's code, HTTP status and details. Reads
// "<code>: <message>", or the message alone when there is no code.
class CodedError : public AppError {
 public:
  explicit CodedError(std::string message, std::optional<std::string> code = {},
                      std::optional<int> statusCode = {}, std::optional<std::string> details = {});

  const std::string& message() const { return _message; }
  const std::optional<std::string>& code() const { return _code; }
  const std::optional<int>& statusCode() const { return _statusCode; }
  const std::optional<std::string>& details() const { return _details; }

 private:
  std::string _message;
  std::optional<std::string> _code;
  std::optional<int> _statusCode;
  std::optional<std::string> _details;
};

// The text form of any caught error: displayText() for ours, what() for the rest.
std::string errorText(const std::exception& error);
std::string errorText(const std::exception_ptr& error);

}  // namespace tesmir
