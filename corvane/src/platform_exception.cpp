/*
 * Builds the display texts for native-side errors, which are what what() returns, as the tests
 * check. A platform error is shown as its code, message, details and stack trace; a missing
 * handler as the method and channel names.
 */
#include "corvane/platform_exception.h"

#include "corvane/vless_status.h"

namespace corvane {
namespace {

// Only an absent text reads "null"; a present empty text stays empty, giving e.g.
// "PlatformException(C, , null, null)".
std::string orNull(const std::optional<std::string>& text) { return text ? *text : "null"; }

std::string platformDisplayText(const std::string& code, const std::optional<std::string>& message,
                                const channels::EncodableValue& details,
                                const std::optional<std::string>& stackTrace) {
  // Null details read "null"; anything else goes through payloadText, so text "d" gives "d" and
  // the integer 4 gives "4".
  const std::string detailsText = details.IsNull() ? "null" : payloadText(details);
  return "PlatformException(" + code + ", " + orNull(message) + ", " + detailsText + ", " +
         orNull(stackTrace) + ")";
}

std::string missingPluginMessage(const std::string& method, const std::string& channel) {
  return "No implementation found for method " + method + " on channel " + channel;
}

}  // namespace

// The base gets the raw message (empty when absent), the full display text and the code; the
// display text is built before code and message are moved into the members.
PlatformException::PlatformException(std::string code, std::optional<std::string> message,
                                     channels::EncodableValue details,
                                     std::optional<std::string> stackTrace)
    : url::Error(message.value_or(""), platformDisplayText(code, message, details, stackTrace),
                 code),
      code_(std::move(code)),
      platformMessage_(std::move(message)),
      details_(std::move(details)) {}

// The message text is built twice, once alone and once wrapped, and the code is always
// "MISSING_PLUGIN".
MissingPluginException::MissingPluginException(const std::string& method,
                                               const std::string& channel)
    : url::Error(missingPluginMessage(method, channel),
                 "MissingPluginException(" + missingPluginMessage(method, channel) + ")",
                 "MISSING_PLUGIN") {}

}  // namespace corvane
