/*
 * Helpers shared by the share-link parsers. They check a link's prefix and parse it, read the
 * transport and pinning query parameters, decode user info and legacy Base64 bodies, and split
 * host:port text. Every check that fails here throws the same ArgumentError("url is invalid").
 */
#include "link_common.h"

#include "base64.h"
#include "corvane/url/errors.h"
#include "percent_encoding.h"
#include "text.h"

namespace corvane::url {

void throwInvalidUrl() { throw ArgumentError("url is invalid"); }

ShareUri requireShareUri(std::string_view url, std::initializer_list<std::string_view> prefixes) {
  bool prefix_ok = false;
  // The prefix check is case-sensitive, and any one of the prefixes is enough.
  for (std::string_view prefix : prefixes) prefix_ok = prefix_ok || startsWith(url, prefix);
  if (!prefix_ok) throwInvalidUrl();
  std::optional<ShareUri> uri = parseShareUri(url);
  if (!uri) throwInvalidUrl();
  return std::move(*uri);
}

TransportOptions transportOptionsFromQuery(const ShareUri& uri) {
  TransportOptions options;
  // Only "type" has a default; every other option stays absent when its parameter is missing.
  options.transport = uri.param("type").value_or("tcp");
  options.headerType = uri.param("headerType");
  options.host = uri.param("host");
  options.path = uri.param("path");
  options.seed = uri.param("seed");
  options.quicSecurity = uri.param("quicSecurity");
  options.key = uri.param("key");
  options.mode = uri.param("mode");
  options.serviceName = uri.param("serviceName");
  options.extra = uri.param("extra");
  return options;
}

void readPinningFromQuery(const ShareUri& uri, TlsOptions& tls) {
  tls.pinnedPeerCertSha256 = uri.param("pcs");
  if (!tls.pinnedPeerCertSha256) tls.pinnedPeerCertSha256 = uri.param("pinnedPeerCertSha256");
  tls.verifyPeerCertByName = uri.param("vcn");
  if (!tls.verifyPeerCertByName) tls.verifyPeerCertByName = uri.param("verifyPeerCertByName");
}

std::string decodeUserInfo(std::string_view user_info) {
  std::string decoded = percentDecodeLenient(user_info, false);
  // Text that decodes as Base64 to UTF-8 wins; otherwise the percent-decoded text is used as it
  // is.
  if (std::optional<std::string> text = base64DecodeUtf8Padded(decoded)) return *text;
  return decoded;
}

std::optional<std::string> decodeLegacyBody(std::string_view url, std::string_view scheme_prefix) {
  std::string_view body = url.substr(scheme_prefix.size());
  body = body.substr(0, body.find_first_of("#?"));
  return base64DecodeUtf8Padded(percentDecodeLenient(body, false));
}

void splitHostPort(std::string_view text, std::string& host, std::optional<int>& port) {
  size_t colon = text.rfind(':');
  // A colon at index 0 (":80") or in last place ("host:") makes the whole text the host, and the
  // port is left untouched, not reset.
  if (colon == std::string_view::npos || colon < 1 || colon + 1 == text.size()) {
    host = std::string(text);
    return;
  }
  // Splitting at the last colon makes "[::1]:443" give the host "[::1]" and the port 443.
  host = std::string(text.substr(0, colon));
  std::optional<int64_t> number = parseInteger(text.substr(colon + 1));
  // A port outside 0..65535, or text that is not a number, leaves port unchanged while the host is
  // still set.
  if (number && *number >= 0 && *number <= 65535) port = static_cast<int>(*number);
}

}  // namespace corvane::url
