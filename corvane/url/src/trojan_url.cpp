#include "corvane/url/share_links.h"
#include "link_common.h"

namespace corvane::url {

TrojanURL::TrojanURL(const std::string& url)
    : TrojanURL(url, requireShareUri(url, {"trojan://"})) {}

TrojanURL::TrojanURL(std::string url, const ShareUri& uri) : UriLink(std::move(url), uri) {
  TlsOptions tls;
  tls.fingerprint = "randomized";
  // A link without a query gets TLS with an empty server name, and populateTransportSettings is
  // never called.
  if (!uri.hasQueryParameters()) {
    tls.security = "tls";
    tls.serverName = "";
    populateTlsSettings(builder_, tls);
    return;
  }
  std::string host_from_transport =
      populateTransportSettings(builder_, transportOptionsFromQuery(uri));
  tls.security = uri.param("security").value_or("tls");
  // Without sni, the server name falls back to the host the transport settings returned.
  tls.serverName = uri.param("sni").value_or(host_from_transport);
  tls.alpn = uri.param("alpn");
  readPinningFromQuery(uri, tls);
  populateTlsSettings(builder_, tls);
  flow_ = uri.param("flow").value_or("");
}

Json TrojanURL::outbound1() const {
  Json server = Json::object();
  server["address"] = host_;
  server["method"] = "chacha20-poly1305";
  server["ota"] = false;
  server["password"] = userInfo_;
  server["port"] = port();
  server["level"] = 8;
  server["flow"] = flow_;
  return buildProxyOutbound("trojan", Json{{"servers", Json::array({std::move(server)})}});
}

}  // namespace corvane::url
