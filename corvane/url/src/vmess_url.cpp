#include "base64.h"
#include "corvane/url/share_links.h"
#include "link_common.h"
#include "text.h"

namespace corvane::url {
namespace {

constexpr std::string_view kPrefix = "vmess://";

// The text form of a value: a string as it is, null as the empty text, anything else as JSON.
std::string textForm(const Json& value) {
  // A number such as port 443 becomes the text "443", so it reads the same as the string "443".
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  return writeJson(value);
}

Json decodeBody(const std::string& url) {
  // A bad prefix, bad Base64, bad JSON or a non-object top level all throw the same invalid-URL
  // error.
  if (!startsWith(url, kPrefix)) throwInvalidUrl();
  std::optional<std::string> text =
      base64DecodeUtf8Padded(std::string_view(url).substr(kPrefix.size()));
  if (!text) throwInvalidUrl();
  std::optional<Json> object = tryParseJson(*text);
  if (!object || !object->is_object()) throwInvalidUrl();
  return std::move(*object);
}

// A key that must hold text when present; a link whose key holds anything else is refused.
std::optional<std::string> textKey(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // A present key holding a number, null or any other non-string value throws instead of being
  // ignored.
  if (!it->is_string()) throwInvalidUrl();
  return it->get<std::string>();
}

}  // namespace

// rawConfig_ is decoded in the initializer list, so a bad body throws before any settings are
// built.
VmessURL::VmessURL(const std::string& url) : CorvaneURL(url), rawConfig_(decodeBody(url)) {
  TransportOptions transport;
  std::optional<std::string> net = textKey(rawConfig_, "net");
  // net is the only required key.
  if (!net) throwInvalidUrl();
  transport.transport = *net;
  transport.headerType = textKey(rawConfig_, "type");
  // One link key feeds several options: type gives header type and mode, host gives host and QUIC
  // security, and path gives path, key, seed and service name.
  transport.mode = transport.headerType;
  transport.host = textKey(rawConfig_, "host");
  transport.quicSecurity = transport.host;
  transport.path = textKey(rawConfig_, "path");
  transport.key = transport.path;
  transport.seed = transport.path;
  transport.serviceName = transport.path;
  transport.extra = textKey(rawConfig_, "extra");
  std::string host_from_transport = populateTransportSettings(builder_, transport);

  TlsOptions tls;
  tls.security = textKey(rawConfig_, "tls").value_or("");
  std::optional<std::string> fingerprint = textKey(rawConfig_, "fp");
  // An empty fp is treated as absent.
  if (fingerprint && !fingerprint->empty()) tls.fingerprint = fingerprint;
  tls.alpn = textKey(rawConfig_, "alpn");
  // No sni key is read; the server name is always the host from the transport settings.
  tls.serverName = host_from_transport;
  tls.pinnedPeerCertSha256 = textKey(rawConfig_, "pcs");
  // The short keys pcs and vcn win over their long names when both are present.
  if (!tls.pinnedPeerCertSha256)
    tls.pinnedPeerCertSha256 = textKey(rawConfig_, "pinnedPeerCertSha256");
  tls.verifyPeerCertByName = textKey(rawConfig_, "vcn");
  if (!tls.verifyPeerCertByName)
    tls.verifyPeerCertByName = textKey(rawConfig_, "verifyPeerCertByName");
  populateTlsSettings(builder_, tls);
}

std::string VmessURL::remark() const {
  auto ps = rawConfig_.find("ps");
  // A non-string ps gives an empty remark instead of an error.
  return ps != rawConfig_.end() && ps->is_string() ? ps->get<std::string>() : "";
}

std::string VmessURL::address() const { return textForm(rawConfig_.value("add", Json())); }

int VmessURL::port() const {
  std::optional<int64_t> port = parseInteger(textForm(rawConfig_.value("port", Json())));
  // Missing, unreadable or out-of-range ports fall back to 443. No port key gives empty text and
  // so nothing, and "70000" fails the range check.
  if (!port || *port < 0 || *port > 65535) return 443;
  return static_cast<int>(*port);
}

Json VmessURL::outbound1() const {
  Json user = Json::object();
  user["id"] = textForm(rawConfig_.value("id", Json()));
  // aid may be a number or text; anything unreadable gives 0.
  user["alterId"] = parseInteger(textForm(rawConfig_.value("aid", Json()))).value_or(0);
  auto security = rawConfig_.find("scy");
  bool has_security = security != rawConfig_.end() && security->is_string() &&
                      !security->get_ref<const std::string&>().empty();
  user["security"] = has_security ? security->get<std::string>() : "auto";
  user["level"] = 8;
  user["encryption"] = "";
  user["flow"] = "";
  Json server = Json::object();
  server["address"] = address();
  server["port"] = port();
  server["users"] = Json::array({std::move(user)});
  return buildProxyOutbound("vmess", Json{{"vnext", Json::array({std::move(server)})}});
}

}  // namespace corvane::url
