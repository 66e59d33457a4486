#include "corvane/url/share_links.h"
#include "link_common.h"

namespace corvane::url {

VlessURL::VlessURL(const std::string& url) : VlessURL(url, requireShareUri(url, {"vless://"})) {}

VlessURL::VlessURL(std::string url, const ShareUri& uri) : UriLink(std::move(url), uri) {
  std::string host_from_transport =
      populateTransportSettings(builder_, transportOptionsFromQuery(uri));
  TlsOptions tls;
  // Unlike the Trojan reader, security defaults to empty, so TLS is configured only when the link
  // asks for it.
  tls.security = uri.param("security").value_or("");
  tls.serverName = uri.param("sni").value_or(host_from_transport);
  tls.fingerprint = uri.param("fp");
  tls.alpn = uri.param("alpn");
  tls.publicKey = uri.param("pbk").value_or("");
  tls.shortId = uri.param("sid").value_or("");
  tls.spiderX = uri.param("spx").value_or("");
  readPinningFromQuery(uri, tls);
  populateTlsSettings(builder_, tls);
  // Encryption defaults to "none" when the link leaves it out.
  encryption_ = uri.param("encryption").value_or("none");
  flow_ = uri.param("flow").value_or("");
}

Json VlessURL::outbound1() const {
  Json user = Json::object();
  user["id"] = userInfo_;
  user["security"] = "auto";
  user["level"] = 8;
  user["encryption"] = encryption_;
  user["flow"] = flow_;
  Json server = Json::object();
  server["address"] = host_;
  server["port"] = port();
  server["users"] = Json::array({std::move(user)});
  return buildProxyOutbound("vless", Json{{"vnext", Json::array({std::move(server)})}});
}

}  // namespace corvane::url
