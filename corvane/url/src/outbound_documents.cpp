#include "outbound_documents.h"

#include <utility>

#include "base64.h"
#include "text.h"

namespace corvane::url {
namespace {

Json commaList(const std::string& text) {
  Json list = Json::array();
  // For example, "h2,http/1.1" becomes ["h2", "http/1.1"].
  for (std::string& piece : split(text, ',')) list.push_back(std::move(piece));
  return list;
}

Json tlsSettings(const TlsFields& tls, const std::string& server) {
  Json settings = Json::object();
  // With no server name given, TLS verifies against the server address itself.
  settings["serverName"] = tls.serverName.value_or(server);
  if (tls.alpn) settings["alpn"] = commaList(*tls.alpn);
  if (tls.fingerprint) settings["fingerprint"] = *tls.fingerprint;
  if (tls.pinnedPeerCertSha256) settings["pinnedPeerCertSha256"] = *tls.pinnedPeerCertSha256;
  if (tls.verifyPeerCertByName) settings["verifyPeerCertByName"] = *tls.verifyPeerCertByName;
  return settings;
}

Json textList(const std::vector<std::string>& texts) {
  Json list = Json::array();
  for (const std::string& text : texts) list.push_back(text);
  return list;
}

}  // namespace

Json fullDocument(const std::string& remark, Json outbound) {
  Json inbound = Json::object();
  inbound["tag"] = "in_proxy";
  inbound["listen"] = "127.0.0.1";
  inbound["port"] = 10807;
  inbound["protocol"] = "socks";
  // The inbound requires no authentication and also carries UDP.
  inbound["settings"] = Json{{"auth", "noauth"}, {"udp", true}, {"userLevel", 8}};
  inbound["sniffing"] = Json{{"enabled", true},
                             {"destOverride", Json::array({"http", "tls", "quic"})},
                             {"metadataOnly", false}};
  Json document = Json::object();
  document["remarks"] = remark;
  document["log"] = Json{{"loglevel", "error"}};
  document["inbounds"] = Json::array({std::move(inbound)});
  document["outbounds"] = Json::array(
      {std::move(outbound),
       Json{{"tag", "direct"}, {"protocol", "freedom"}, {"settings", {{"domainStrategy", "AsIs"}}}},
       Json{{"tag", "blackhole"}, {"protocol", "blackhole"}, {"settings", Json::object()}}});
  document["routing"] =
      Json{{"domainStrategy", "AsIs"}, {"rules", Json::array()}, {"balancers", Json::array()}};
  return document;
}

std::optional<Json> httpDocument(const HttpProxyFields& fields) {
  if (!fields.server || !fields.port) return std::nullopt;
  // An empty path counts as absent; only a non-empty one rejects the proxy.
  if (fields.path && !fields.path->empty()) return std::nullopt;
  Json settings = Json::object();
  settings["address"] = *fields.server;
  settings["port"] = *fields.port;
  if (fields.user) settings["user"] = *fields.user;
  if (fields.pass) settings["pass"] = *fields.pass;
  // An empty headers value is left out rather than written as an empty object.
  if (fields.headers && !fields.headers->empty()) settings["headers"] = *fields.headers;
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "http";
  outbound["settings"] = std::move(settings);
  // Without TLS no streamSettings are written; with TLS the outbound uses the raw network with
  // tlsSettings.
  if (fields.tls) {
    outbound["streamSettings"] =
        Json{{"network", "raw"},
             {"security", "tls"},
             {"tlsSettings", tlsSettings(fields.tlsFields, *fields.server)}};
  }
  return fullDocument(fields.name.value_or(*fields.server), std::move(outbound));
}

std::optional<Json> hysteria2Document(const Hysteria2Fields& fields) {
  // The auth is required as well, since the Hysteria settings cannot be built without it.
  if (!fields.server || !fields.port || !fields.auth) return std::nullopt;
  Json hysteria = Json::object();
  hysteria["version"] = 2;
  hysteria["auth"] = *fields.auth;
  if (fields.udpIdleTimeout) hysteria["udpIdleTimeout"] = *fields.udpIdleTimeout;
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "hysteria";
  outbound["settings"] = Json{{"version", 2}, {"address", *fields.server}, {"port", *fields.port}};
  // The Hysteria2 outbound always uses TLS; no plain variant is produced.
  outbound["streamSettings"] = Json{{"network", "hysteria"},
                                    {"security", "tls"},
                                    {"tlsSettings", tlsSettings(fields.tlsFields, *fields.server)},
                                    {"hysteriaSettings", std::move(hysteria)}};
  return fullDocument(fields.name.value_or(*fields.server), std::move(outbound));
}

Json wireGuardDocument(const WireGuardFields& fields) {
  Json peer = Json::object();
  peer["publicKey"] = fields.publicKey;
  peer["endpoint"] = fields.server + ":" + std::to_string(fields.port);
  if (fields.preSharedKey) peer["preSharedKey"] = *fields.preSharedKey;
  if (fields.keepAlive) peer["keepAlive"] = *fields.keepAlive;
  if (fields.allowedIPs) peer["allowedIPs"] = textList(*fields.allowedIPs);
  Json settings = Json::object();
  settings["secretKey"] = fields.secretKey;
  if (fields.addresses) settings["address"] = textList(*fields.addresses);
  settings["peers"] = Json::array({std::move(peer)});
  if (fields.mtu) settings["mtu"] = *fields.mtu;
  if (fields.workers) settings["workers"] = *fields.workers;
  // When reservedBytes gives nothing, the "reserved" key is left out entirely.
  if (std::optional<std::string> reserved = reservedBytes(fields.reserved)) {
    settings["reserved"] = *reserved;
  }
  if (fields.domainStrategy) {
    // The domain strategy is normalised to Xray's spelling; unknown names pass through unchanged.
    settings["domainStrategy"] = wireGuardDomainStrategy(*fields.domainStrategy);
  }
  if (fields.noKernelTun) settings["noKernelTun"] = *fields.noKernelTun;
  Json outbound = Json::object();
  outbound["tag"] = "proxy";
  outbound["protocol"] = "wireguard";
  outbound["settings"] = std::move(settings);
  return fullDocument(fields.name.value_or(fields.server), std::move(outbound));
}

std::optional<std::string> reservedBytes(const Json* value) {
  if (value == nullptr) return std::nullopt;
  auto asByte = [](const Json& element) -> std::optional<int64_t> {
    std::optional<int64_t> number;
    if (element.is_number_integer()) {
      // An unsigned value above 255 becomes 256, so the int64 conversion never sees a large
      // unsigned number, and the range check below then rejects it.
      number = element.is_number_unsigned() && element.get<uint64_t>() > 255
                   ? std::optional<int64_t>(256)
                   : std::optional<int64_t>(element.get<int64_t>());
    } else if (element.is_string()) {
      number = parseInteger(element.get_ref<const std::string&>());
    }
    if (!number || *number < 0 || *number > 255) return std::nullopt;
    return number;
  };
  std::string bytes;
  if (value->is_array()) {
    // An empty array, or any element that is not a byte, drops the whole value.
    if (value->empty()) return std::nullopt;
    for (const Json& element : *value) {
      std::optional<int64_t> byte = asByte(element);
      if (!byte) return std::nullopt;
      bytes.push_back(static_cast<char>(*byte));
    }
    return base64Encode(bytes);
  }
  if (!value->is_string()) return std::nullopt;
  // Text form: it is split on commas and whitespace, and runs of separators produce no empty
  // pieces.
  std::string_view text = trim(value->get_ref<const std::string&>());
  std::vector<std::string> pieces;
  std::string current;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!current.empty()) pieces.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  // Exactly three byte pieces become Base64: "1, 2, 3" gives the bytes 01 02 03, which encode to
  // "AQID".
  if (pieces.size() == 3) {
    for (const std::string& piece : pieces) {
      std::optional<int64_t> byte = asByte(Json(piece));
      // If any of the three pieces is not a byte, the trimmed text is returned unchanged rather
      // than dropped.
      if (!byte) return std::string(text);
      bytes.push_back(static_cast<char>(*byte));
    }
    return base64Encode(bytes);
  }
  // A value made only of whitespace is dropped.
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::string wireGuardDomainStrategy(const std::string& text) {
  // Case and hyphens are normalised first, so "Prefer-IPv4" becomes "prefer_ipv4" and maps to
  // "ForceIPv4v6".
  std::string key = replaceAll(toLower(text), "-", "_");
  if (key == "forceip" || key == "force_ip") return "ForceIP";
  if (key == "forceipv4" || key == "force_ipv4" || key == "ipv4_only") return "ForceIPv4";
  if (key == "forceipv6" || key == "force_ipv6" || key == "ipv6_only") return "ForceIPv6";
  if (key == "forceipv4v6" || key == "force_ipv4v6" || key == "prefer_ipv4") return "ForceIPv4v6";
  if (key == "forceipv6v4" || key == "force_ipv6v4" || key == "prefer_ipv6") return "ForceIPv6v4";
  // An unknown strategy is returned in its original spelling, not in the normalised one.
  return text;
}

}  // namespace corvane::url
