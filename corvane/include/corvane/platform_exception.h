// Errors that come back from the native side of the channels.
#pragma once

#include <optional>
#include <string>

#include "channels/encodable_value.h"
#include "corvane/url/errors.h"

namespace corvane {

// An error reply of the native side. Display text:
// "PlatformException(<code>, <message>, <details>, <stack trace>)", absent parts read "null".
class PlatformException : public url::Error {
 public:
  PlatformException(std::string code, std::optional<std::string> message,
                    channels::EncodableValue details = {},
                    std::optional<std::string> stackTrace = std::nullopt);

  const std::string& code() const { return code_; }
  const std::optional<std::string>& platformMessage() const { return platformMessage_; }
  const channels::EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::optional<std::string> platformMessage_;
  channels::EncodableValue details_;
};

// No handler answered the call (the plug-in is not registered, or does not know the method).
// Display text: "MissingPluginException(No implementation found for method <m> on channel <c>)".
class MissingPluginException : public url::Error {
 public:
  MissingPluginException(const std::string& method, const std::string& channel);
};

}  // namespace corvane
