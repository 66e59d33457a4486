#pragma once

// The error of a failed backend operation: the HTTP status, the backend's error type and message,
// and the start of the raw reply (replyExcerpt). A transport failure (refused, no route, failed
// host lookup, time-out) has no status and the type kTransportFailure; its message names what
// went wrong ("Connection refused", "Connection timeout", ...). Its errorCode() is the backend's
// error type ("user_invalid_credentials", ...).

#include <optional>
#include <string>

#include "backend/app_error.h"

namespace tesmir {

inline constexpr const char* kTransportFailure = "network_error";

class BackendError : public AppError {
 public:
  BackendError(std::optional<int> code, std::string type, std::optional<std::string> message,
               std::string response);

  const std::optional<int>& code() const { return _code; }
  const std::string& type() const { return _type; }
  const std::optional<std::string>& message() const { return _message; }
  const std::string& response() const { return _response; }

 private:
  std::optional<int> _code;
  std::string _type;
  std::optional<std::string> _message;
  std::string _response;
};

}  // namespace tesmir
