#include "corvane/url/share_links.h"
#include "link_common.h"

namespace corvane::url {
namespace {

// Splits "method:password" at its first ":" when that is not the first character.
void splitMethodPassword(std::string_view text, std::string& method, std::string& password) {
  // Splitting at the first colon keeps later colons in the password, so "aes-256-gcm:pa:ss" gives
  // "pa:ss"; with no colon or a leading one, method and password keep the values they had.
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return;
  method = std::string(text.substr(0, colon));
  password = std::string(text.substr(colon + 1));
}

}  // namespace

ShadowSocksURL::ShadowSocksURL(const std::string& url)
    : ShadowSocksURL(url, requireShareUri(url, {"ss://"})) {}

ShadowSocksURL::ShadowSocksURL(std::string url, const ShareUri& uri)
    : UriLink(std::move(url), uri) {
  if (!userInfo_.empty()) {
    splitMethodPassword(decodeUserInfo(userInfo_), method_, password_);
  } else if (std::optional<std::string> body = decodeLegacyBody(this->url(), "ss://")) {
    // rfind takes the last "@", so an "@" inside the password stays with it; without text on both
    // sides nothing is read, and host and port stay as the URI gave them.
    size_t at = body->rfind('@');
    if (at != std::string::npos && at > 0 && at + 1 < body->size()) {
      splitMethodPassword(std::string_view(*body).substr(0, at), method_, password_);
      splitHostPort(std::string_view(*body).substr(at + 1), host_, port_);
    }
  }
  // Without a query, no transport or TLS settings are added at all.
  if (!uri.hasQueryParameters()) return;
  std::string host_from_transport =
      populateTransportSettings(builder_, transportOptionsFromQuery(uri));
  TlsOptions tls;
  tls.security = uri.param("security").value_or("");
  // An sni parameter wins; otherwise the host returned by the transport settings becomes the
  // server name.
  tls.serverName = uri.param("sni").value_or(host_from_transport);
  tls.alpn = uri.param("alpn");
  readPinningFromQuery(uri, tls);
  populateTlsSettings(builder_, tls);
}

Json ShadowSocksURL::outbound1() const {
  Json server = Json::object();
  server["address"] = host_;
  server["method"] = method_;
  server["ota"] = false;
  server["password"] = password_;
  server["port"] = port();
  server["level"] = 8;
  return buildProxyOutbound("shadowsocks", Json{{"servers", Json::array({std::move(server)})}});
}

}  // namespace corvane::url
