#include "backend/secret_sanitizer.h"

#include <re2/re2.h>

namespace tesmir {

std::string sanitizeSecrets(std::string_view text) {
  // RE2 runs in linear time, so long outside texts cannot make the sanitiser hang.
  static const RE2 kVlessLink(R"(vless://[^\s"']+)");
  // Besides "key: value" and "key=value", JSON members ("key":"value") and the keys of the
  // session, the JWT and the verification ticket are covered too.
  static const RE2 kSecretValue(
      R"((?i)(uuid|token|secret|password|auth|authorization|jwt|session|ticket)("?\s*[=:]\s*)("[^"]*"|(?:bearer\s+)?[^\s,}]+))");
  std::string result(text);
  RE2::GlobalReplace(&result, kVlessLink, "vless://[REDACTED_CONFIG]");
  RE2::GlobalReplace(&result, kSecretValue, R"(\1\2[REDACTED])");
  return result;
}

}  // namespace tesmir
