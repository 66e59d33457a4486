// The kind of a state text the core reports ("CONNECTED", "DISCONNECTED", ...).
#pragma once

#include <string_view>

namespace corvane {

enum class VlessConnectionState { connected, connecting, disconnected, disconnecting, unknown };

// Trims the text, ignores letter case and names the kind; anything unrecognised is `unknown`.
VlessConnectionState parseVlessConnectionState(std::string_view text);

// The value's name, e.g. "connected" (for logs and test messages).
std::string_view toString(VlessConnectionState state);

}  // namespace corvane
