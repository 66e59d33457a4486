#include "backend/secret_sanitizer.h"

#include <re2/re2.h>

namespace tesmir {

std::string sanitizeSecrets(std::string_view text) {
  // RE2 runs in linear time, so long outside texts cannot make the sanitiser hang.
  // Share links of every kind the program reads carry their server's credentials.
  static const RE2 kShareLink(R"(\b(vless|vmess|trojan|ss|socks|hysteria2|hy2)://[^\s"']+)");
  // Besides "key: value" and "key=value", JSON members ("key":"value") and the keys of the
  // session, the JWT and the verification ticket are covered too.
  static const RE2 kSecretValue(
      R"((?i)(uuid|token|secret|password|auth|authorization|jwt|session|ticket)("?\s*[=:]\s*)("[^"]*"|(?:bearer\s+)?[^\s,}]+))");
  std::string result(text);
  RE2::GlobalReplace(&result, kShareLink, R"(\1://[REDACTED_CONFIG])");
  RE2::GlobalReplace(&result, kSecretValue, R"(\1\2[REDACTED])");
  return result;
}

}  // namespace tesmir
