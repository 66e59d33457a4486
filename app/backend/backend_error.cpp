/*
 * Builds BackendError's display text and keeps only an excerpt of the raw reply.
 */
#include "backend/backend_error.h"

#include "backend/http_exchange.h"

namespace tesmir {

namespace {

// Missing parts print "null": code 401, type "user_invalid_credentials" and no message give
// "AppwriteException: user_invalid_credentials, null (401)".
std::string textFormOf(const std::optional<int>& code, const std::string& type,
                       const std::optional<std::string>& message) {
  return "AppwriteException: " + type + ", " + message.value_or("null") + " (" +
         (code ? std::to_string(*code) : std::string("null")) + ")";
}

}  // namespace

BackendError::BackendError(std::optional<int> code, std::string type,
                           std::optional<std::string> message, std::string response)
    : AppError(message.value_or(""), textFormOf(code, type, message), type),
      _code(code),
      _type(std::move(type)),
      _message(std::move(message)),
      _response(replyExcerpt(response)) {}

}  // namespace tesmir
