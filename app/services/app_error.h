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

// The text form of any caught error: displayText() for ours, what() for the rest.
std::string errorText(const std::exception& error);

}  // namespace tesmir
