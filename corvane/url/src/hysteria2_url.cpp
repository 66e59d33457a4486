#include "corvane/url/share_links.h"
#include "link_common.h"
#include "percent_encoding.h"
#include "text.h"

namespace corvane::url {

Hysteria2URL::Hysteria2URL(const std::string& url)
    : Hysteria2URL(url, requireShareUri(url, {"hysteria2://", "hy2://"})) {}

Hysteria2URL::Hysteria2URL(std::string url, const ShareUri& uri) : UriLink(std::move(url), uri) {
  builder_.network = "hysteria";
  Json hysteria = Json::object();
  hysteria["version"] = 2;
  // Passing false keeps "+" as a literal plus, because auth strings may contain one.
  hysteria["auth"] = percentDecodeLenient(userInfo_, false);
  std::optional<std::string> idle = uri.param("udpIdleTimeout");
  // Two spellings are accepted, and the camel-case one wins when both are present.
  if (!idle) idle = uri.param("udp-idle-timeout");
  if (idle) {
    // A timeout that does not read as an integer is dropped silently.
    if (std::optional<int64_t> seconds = parseInteger(*idle)) hysteria["udpIdleTimeout"] = *seconds;
  }
  builder_.hysteriaSettings = std::move(hysteria);

  // "insecure", "allowInsecure" and "skip-cert-verify" are deliberately not read: certificates
  // are always verified.
  TlsOptions tls;
  tls.security = "tls";
  tls.serverName = uri.param("sni");
  if (!tls.serverName) tls.serverName = uri.param("peer");
  if (!tls.serverName) tls.serverName = uri.param("serverName");
  // The server-name fallback runs in this order: sni, peer, serverName, then the link's host.
  if (!tls.serverName) tls.serverName = host_;
  tls.fingerprint = uri.param("fp");
  tls.alpn = uri.param("alpn");
  readPinningFromQuery(uri, tls);
  populateTlsSettings(builder_, tls);
}

Json Hysteria2URL::outbound1() const {
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "hysteria";
  // The version here matches the version 2 written into hysteriaSettings above.
  outbound["settings"] = Json{{"version", 2}, {"address", host_}, {"port", port()}};
  outbound["streamSettings"] = builder_.build().toJson();
  return outbound;
}

}  // namespace corvane::url
