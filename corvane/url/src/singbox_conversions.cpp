/*
 * Converts a sing-box outbound JSON map either into a share-link string (vless, vmess, trojan,
 * shadowsocks, socks) or into a proxy document (http, wireguard, hysteria2). The two entry points
 * choose the converter by the lower-cased "type" field and give nothing for any other type. Each
 * converter first requires its server, port and credential fields. It reads the "transport" map
 * once through transportOf and the "tls" map through small helpers that all accept a missing map.
 * Link converters feed the results to a ShareLinkWriter, vmess builds a base64-encoded JSON
 * object, and document converters fill a fields struct for the shared document builders.
 */
#include <utility>

#include "base64.h"
#include "outbound_documents.h"
#include "proxy_values.h"
#include "share_link_writer.h"
#include "subscription_conversions.h"
#include "text.h"

namespace corvane::url {
namespace {

// What a sing-box outbound's "transport" map says, in share-link terms.
struct Transport {
  // Starts as "tcp" and keeps that value when the outbound has no transport map.
  std::string network = "tcp";
  std::optional<std::string> host;
  std::optional<std::string> path;
  std::optional<std::string> serviceName;
  std::optional<std::string> mode;
  std::optional<std::string> extra;
};

// Maps sing-box transport type names to share-link network names: "websocket" becomes "ws", "http"
// becomes "h2" and "mkcp" becomes "kcp". Any unknown name falls back to "tcp".
std::string networkName(const std::string& type) {
  if (type == "websocket" || type == "ws") return "ws";
  if (type == "http") return "h2";
  if (type == "mkcp") return "kcp";
  if (type == "httpupgrade" || type == "http_upgrade") return "httpupgrade";
  if (type == "raw" || type == "tcp" || type == "grpc" || type == "quic" || type == "xhttp") {
    return type;
  }
  return "tcp";
}

Transport transportOf(const ProxyValues& outbound) {
  Transport transport;
  const Json* map = outbound.map("transport");
  if (map == nullptr) return transport;
  ProxyValues values(*map);
  transport.network = networkName(toLower(values.text("type").value_or("")));
  const Json* headers = values.map("headers");
  // A Host header takes priority over the transport's own "host" field.
  if (headers != nullptr) transport.host = ProxyValues(*headers).firstText({"Host", "host"});
  // sing-box writes the HTTP transport's hosts as a list; they are joined with commas.
  if (!transport.host) transport.host = textOrList(values.value("host"));
  const Json* path = values.value("path");
  // sing-box may give a list of paths; only the first is used, and an empty list leaves the path
  // absent.
  if (path != nullptr && path->is_array()) {
    if (!path->empty()) transport.path = textFormOf((*path)[0]);
  } else {
    transport.path = values.text("path");
  }
  transport.serviceName = values.text("service_name");
  // The mode is read only for xhttp, so a stray "mode" on another transport never reaches the
  // link.
  if (transport.network == "xhttp") transport.mode = values.text("mode");
  // For httpupgrade, headers other than Host are packed as {"headers":{...}} into the "extra"
  // parameter, since Host already travels as "host". populateTransportSettings later unpacks this
  // object through decodeXhttpExtra.
  if (transport.network == "httpupgrade") {
    std::optional<Json> header_map = textMapOf(headers);
    if (header_map) {
      Json kept = Json::object();
      for (auto it = header_map->begin(); it != header_map->end(); ++it) {
        if (toLower(it.key()) != "host") kept[it.key()] = it.value();
      }
      if (!kept.empty()) transport.extra = writeJson(Json{{"headers", std::move(kept)}});
    }
  }
  return transport;
}

void addTransportOptions(ShareLinkWriter& link, const Transport& transport) {
  link.addIfPresent("host", transport.host);
  link.addIfPresent("path", transport.path);
  link.addIfPresent("serviceName", transport.serviceName);
  link.addIfPresent("mode", transport.mode);
  link.addIfPresent("extra", transport.extra);
}

const Json* tlsMap(const ProxyValues& outbound) { return outbound.map("tls"); }

// TLS counts as on only when "enabled" is explicitly true; a TLS map without it is treated as off.
bool tlsEnabled(const Json* tls) {
  return tls != nullptr && ProxyValues(*tls).flag("enabled") == true;
}

std::optional<std::string> tlsText(const Json* tls, const char* key) {
  return tls != nullptr ? ProxyValues(*tls).text(key) : std::nullopt;
}

std::optional<std::string> tlsAlpn(const Json* tls) {
  return tls != nullptr ? textOrList(ProxyValues(*tls).value("alpn")) : std::nullopt;
}

std::optional<std::string> utlsFingerprint(const Json* tls) {
  if (tls == nullptr) return std::nullopt;
  const Json* utls = ProxyValues(*tls).map("utls");
  return utls != nullptr ? ProxyValues(*utls).text("fingerprint") : std::nullopt;
}

// Gives nothing unless server, server_port and uuid are all present. The link name is the tag, or
// the server when there is no tag.
std::optional<std::string> vlessLink(const ProxyValues& outbound) {
  std::optional<std::string> server = outbound.text("server");
  std::optional<int64_t> port = outbound.integer("server_port");
  std::optional<std::string> uuid = outbound.text("uuid");
  if (!server || !port || !uuid) return std::nullopt;
  Transport transport = transportOf(outbound);
  const Json* tls = tlsMap(outbound);
  const Json* reality = tls != nullptr ? ProxyValues(*tls).map("reality") : nullptr;
  ShareLinkWriter link("vless", *server, *port);
  link.setUser(*uuid);
  link.addIfPresent("type", transport.network);
  std::string security = "none";
  // Reality takes precedence over plain TLS when both are enabled; with neither, security is
  // "none".
  if (reality != nullptr && ProxyValues(*reality).flag("enabled") == true) {
    security = "reality";
  } else if (tlsEnabled(tls)) {
    security = "tls";
  }
  link.addIfPresent("security", security);
  link.addIfPresent("flow", outbound.text("flow"));
  link.addIfPresent("encryption", outbound.text("encryption"));
  link.addIfPresent("sni", tlsText(tls, "server_name"));
  link.addIfPresent("alpn", tlsAlpn(tls));
  link.addIfPresent("fp", utlsFingerprint(tls));
  // Public key and short id are added whenever a reality map exists, even if it is not enabled.
  if (reality != nullptr) {
    ProxyValues options(*reality);
    link.addIfPresent("pbk", options.text("public_key"));
    link.addIfPresent("sid", options.text("short_id"));
  }
  addTransportOptions(link, transport);
  return link.write(outbound.text("tag").value_or(*server));
}

// Builds the vmess JSON object. The port and alter id are written as text, the alter id defaults
// to "0", the security defaults to "auto", and the header type is fixed at "none". Optional TLS
// fields become empty strings rather than being left out.
std::optional<std::string> vmessLink(const ProxyValues& outbound) {
  std::optional<std::string> server = outbound.text("server");
  std::optional<int64_t> port = outbound.integer("server_port");
  std::optional<std::string> uuid = outbound.text("uuid");
  if (!server || !port || !uuid) return std::nullopt;
  Transport transport = transportOf(outbound);
  const Json* tls = tlsMap(outbound);
  Json object = Json::object();
  object["v"] = "2";
  object["ps"] = outbound.text("tag").value_or(*server);
  object["add"] = *server;
  object["port"] = std::to_string(*port);
  object["id"] = *uuid;
  object["aid"] = std::to_string(outbound.integer("alter_id").value_or(0));
  object["scy"] = outbound.text("security").value_or("auto");
  object["net"] = transport.network;
  object["type"] = "none";
  object["host"] = transport.host.value_or("");
  object["path"] = transport.path.value_or("");
  object["tls"] = tlsEnabled(tls) ? "tls" : "";
  object["sni"] = tlsText(tls, "server_name").value_or("");
  object["fp"] = utlsFingerprint(tls).value_or("");
  object["alpn"] = tlsAlpn(tls).value_or("");
  return "vmess://" + base64Encode(writeJson(object));
}

// Trojan links carry only host, path and serviceName from the transport; mode, extra, flow,
// fingerprint and reality settings are not written.
std::optional<std::string> trojanLink(const ProxyValues& outbound) {
  std::optional<std::string> server = outbound.text("server");
  std::optional<int64_t> port = outbound.integer("server_port");
  std::optional<std::string> password = outbound.text("password");
  if (!server || !port || !password) return std::nullopt;
  Transport transport = transportOf(outbound);
  const Json* tls = tlsMap(outbound);
  ShareLinkWriter link("trojan", *server, *port);
  link.setUser(*password);
  link.addIfPresent("type", transport.network);
  link.addIfPresent("security", tlsEnabled(tls) ? "tls" : "none");
  link.addIfPresent("sni", tlsText(tls, "server_name"));
  link.addIfPresent("alpn", tlsAlpn(tls));
  link.addIfPresent("host", transport.host);
  link.addIfPresent("path", transport.path);
  link.addIfPresent("serviceName", transport.serviceName);
  return link.write(outbound.text("tag").value_or(*server));
}

// Reads the pinned certificate hash and the name to verify under any of three key spellings,
// taking the first one present.
TlsFields singBoxTls(const Json* tls) {
  TlsFields fields;
  fields.serverName = tlsText(tls, "server_name");
  fields.alpn = tlsAlpn(tls);
  fields.fingerprint = utlsFingerprint(tls);
  if (tls != nullptr) {
    ProxyValues values(*tls);
    fields.pinnedPeerCertSha256 =
        values.firstText({"pcs", "pinned_peer_cert_sha256", "pinnedPeerCertSha256"});
    fields.verifyPeerCertByName =
        values.firstText({"vcn", "verify_peer_cert_by_name", "verifyPeerCertByName"});
  }
  return fields;
}

std::optional<Json> httpDocumentOf(const ProxyValues& outbound) {
  HttpProxyFields fields;
  fields.server = outbound.text("server");
  fields.port = outbound.integer("server_port");
  fields.user = outbound.firstText({"username", "user"});
  fields.pass = outbound.firstText({"password", "pass"});
  fields.headers = textMapOf(outbound.value("headers"));
  fields.path = outbound.text("path");
  const Json* tls = tlsMap(outbound);
  fields.tls = tlsEnabled(tls);
  fields.tlsFields = singBoxTls(tls);
  fields.name = outbound.text("tag");
  return httpDocument(fields);
}

std::optional<Json> hysteria2DocumentOf(const ProxyValues& outbound) {
  Hysteria2Fields fields;
  fields.server = outbound.text("server");
  fields.port = outbound.integer("server_port");
  fields.auth = outbound.firstText({"password", "auth"});
  fields.tlsFields = singBoxTls(tlsMap(outbound));
  fields.udpIdleTimeout = outbound.integer("udp_idle_timeout");
  fields.name = outbound.text("tag");
  return hysteria2Document(fields);
}

// Needs server, port, private key and peer public key; without any one of them no document is
// produced.
std::optional<Json> wireGuardDocumentOf(const ProxyValues& outbound) {
  std::optional<std::string> server = outbound.text("server");
  std::optional<int64_t> port = outbound.integer("server_port");
  std::optional<std::string> secret_key = outbound.text("private_key");
  std::optional<std::string> public_key = outbound.text("peer_public_key");
  if (!server || !port || !secret_key || !public_key) return std::nullopt;
  WireGuardFields fields;
  fields.server = *server;
  fields.port = *port;
  fields.secretKey = *secret_key;
  fields.publicKey = *public_key;
  // Addresses come from "local_address", or from "address" only when the first key gives no list.
  fields.addresses = listOfTexts(outbound.value("local_address"));
  if (!fields.addresses) fields.addresses = listOfTexts(outbound.value("address"));
  fields.preSharedKey = outbound.text("pre_shared_key");
  fields.keepAlive =
      outbound.firstInteger({"persistent_keepalive_interval", "keep_alive", "keepalive"});
  fields.allowedIPs = listOfTexts(outbound.value("allowed_ips"));
  fields.mtu = outbound.integer("mtu");
  fields.workers = outbound.integer("workers");
  fields.reserved = outbound.value("reserved");
  fields.domainStrategy = outbound.text("domain_strategy");
  fields.noKernelTun = outbound.flag("no_kernel_tun");
  fields.name = outbound.text("tag");
  return wireGuardDocument(fields);
}

}  // namespace

// Only these five types produce links; other types, including those handled by singBoxDocument,
// give nothing here.
std::optional<std::string> singBoxLink(const Json& map) {
  ProxyValues outbound(map);
  std::string type = toLower(outbound.text("type").value_or(""));
  if (type == "vless") return vlessLink(outbound);
  if (type == "vmess") return vmessLink(outbound);
  if (type == "trojan") return trojanLink(outbound);
  if (type == "shadowsocks") return shadowsocksLink(outbound);
  if (type == "socks") return socksLink(outbound);
  return std::nullopt;
}

std::optional<Json> singBoxDocument(const Json& map) {
  ProxyValues outbound(map);
  std::string type = toLower(outbound.text("type").value_or(""));
  if (type == "http") return httpDocumentOf(outbound);
  if (type == "wireguard") return wireGuardDocumentOf(outbound);
  if (type == "hysteria2") return hysteria2DocumentOf(outbound);
  return std::nullopt;
}

}  // namespace corvane::url
