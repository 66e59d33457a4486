/*
 * Maps the core's state texts to VlessConnectionState and maps each value back to a lower-case
 * name. Matching ignores surrounding whitespace and letter case, and any other text becomes
 * unknown.
 */
#include "corvane/vless_connection_state.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace corvane {
namespace {

// The cast to unsigned char is needed because std::isspace on a negative char value is undefined.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// Example: " connecting\n" is trimmed to "connecting", upper-cased to "CONNECTING" and yields
// connecting. An empty or all-blank text ends up as "" and yields unknown.
VlessConnectionState parseVlessConnectionState(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper == "CONNECTED") return VlessConnectionState::connected;
  if (upper == "CONNECTING") return VlessConnectionState::connecting;
  if (upper == "DISCONNECTED") return VlessConnectionState::disconnected;
  if (upper == "DISCONNECTING") return VlessConnectionState::disconnecting;
  return VlessConnectionState::unknown;
}

// The switch has no default, so a compiler can warn when a new enumerator is left out; unknown,
// and any value outside the enumerators, reaches the final return.
std::string_view toString(VlessConnectionState state) {
  switch (state) {
    case VlessConnectionState::connected:
      return "connected";
    case VlessConnectionState::connecting:
      return "connecting";
    case VlessConnectionState::disconnected:
      return "disconnected";
    case VlessConnectionState::disconnecting:
      return "disconnecting";
    case VlessConnectionState::unknown:
      break;
  }
  return "unknown";
}

}  // namespace corvane
