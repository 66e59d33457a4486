#pragma once

// One sanitiser for every text that may carry a configuration link or a secret before it is shown
// or logged: share links become "vless://[REDACTED_CONFIG]" (each keeping its own scheme) and the
// values after uuid, token, secret, password, auth and authorization keys become "[REDACTED]". The
// connection controller and the backend services share it.

#include <string>
#include <string_view>

namespace tesmir {

std::string sanitizeSecrets(std::string_view text);

}  // namespace tesmir
