#include <utility>

#include "base64.h"
#include "outbound_documents.h"
#include "proxy_values.h"
#include "share_link_writer.h"
#include "subscription_conversions.h"
#include "text.h"

namespace corvane::url {
namespace {

std::optional<std::string> childText(const Json* map, const char* key) {
  if (map == nullptr) return std::nullopt;
  return ProxyValues(*map).text(key);
}

// A path may be written as a list (Clash "http-opts"); the first element is the path then.
std::optional<std::string> childPath(const Json* map) {
  if (map == nullptr) return std::nullopt;
  auto it = map->find("path");
  if (it != map->end() && it->is_array()) {
    if (it->empty()) return std::nullopt;
    std::optional<std::string> first = textFormOf((*it)[0]);
    return first && !first->empty() ? first : std::nullopt;
  }
  return ProxyValues(*map).text("path");
}

const Json* httpUpgradeOptions(const ProxyValues& proxy) {
  return proxy.firstMap(
      {"httpupgrade-opts", "httpupgrade_opts", "http-upgrade-opts", "http_upgrade_opts"});
}

std::optional<std::string> transportHost(const ProxyValues& proxy, const std::string& network) {
  if (network == "ws") {
    const Json* headers = nullptr;
    if (const Json* options = proxy.map("ws-opts")) headers = ProxyValues(*options).map("headers");
    if (std::optional<std::string> host = childText(headers, "Host")) return host;
    return childText(headers, "host");
  }
  if (network == "xhttp") {
    if (std::optional<std::string> host = childText(proxy.map("xhttp-opts"), "host")) return host;
    return childText(proxy.map("xhttp_opts"), "host");
  }
  if (network == "httpupgrade") {
    const Json* options = httpUpgradeOptions(proxy);
    if (std::optional<std::string> host = childText(options, "host")) return host;
    const Json* headers = options != nullptr ? ProxyValues(*options).value("headers") : nullptr;
    std::optional<Json> header_map = textMapOf(headers);
    if (header_map) {
      if (std::optional<std::string> host = childText(&*header_map, "Host")) return host;
    }
    return childText(headers != nullptr && headers->is_object() ? headers : nullptr, "host");
  }
  if (network == "grpc") return proxy.firstText({"servername", "sni"});
  return proxy.text("host");
}

std::optional<std::string> transportPath(const ProxyValues& proxy, const std::string& network) {
  if (network == "ws") return childPath(proxy.map("ws-opts"));
  if (network == "xhttp") {
    if (std::optional<std::string> path = childPath(proxy.map("xhttp-opts"))) return path;
    return childPath(proxy.map("xhttp_opts"));
  }
  if (network == "httpupgrade") return childPath(httpUpgradeOptions(proxy));
  if (network == "h2" || network == "http") {
    if (std::optional<std::string> path = childPath(proxy.map("h2-opts"))) return path;
    return childPath(proxy.map("http-opts"));
  }
  return proxy.text("path");
}

std::optional<std::string> grpcServiceName(const ProxyValues& proxy) {
  const Json* options = proxy.map("grpc-opts");
  if (std::optional<std::string> name = childText(options, "grpc-service-name")) return name;
  if (std::optional<std::string> name = childText(options, "serviceName")) return name;
  return childText(proxy.map("grpc_opts"), "service_name");
}

// The HTTP-upgrade headers other than the host, as the JSON text of {"headers": {...}}.
std::optional<std::string> httpUpgradeExtra(const Json* headers) {
  std::optional<Json> header_map = textMapOf(headers);
  if (!header_map) return std::nullopt;
  Json kept = Json::object();
  for (auto it = header_map->begin(); it != header_map->end(); ++it) {
    if (toLower(it.key()) != "host") kept[it.key()] = it.value();
  }
  if (kept.empty()) return std::nullopt;
  return writeJson(Json{{"headers", std::move(kept)}});
}

void addTransportOptions(ShareLinkWriter& link, const ProxyValues& proxy,
                         const std::string& network) {
  link.addIfPresent("host", transportHost(proxy, network));
  link.addIfPresent("path", transportPath(proxy, network));
  link.addIfPresent("serviceName", grpcServiceName(proxy));
  link.addIfPresent("mode", childText(proxy.map("xhttp-opts"), "mode"));
  if (network == "httpupgrade") {
    const Json* options = httpUpgradeOptions(proxy);
    const Json* headers = options != nullptr ? ProxyValues(*options).value("headers") : nullptr;
    link.addIfPresent("extra", httpUpgradeExtra(headers));
  }
}

std::string networkOf(const ProxyValues& proxy) { return proxy.text("network").value_or("tcp"); }

std::optional<std::string> vlessLink(const ProxyValues& proxy) {
  std::optional<std::string> server = proxy.text("server");
  std::optional<int64_t> port = proxy.integer("port");
  std::optional<std::string> uuid = proxy.text("uuid");
  if (!server || !port || !uuid) return std::nullopt;
  std::string network = networkOf(proxy);
  const Json* reality = proxy.firstMap({"reality-opts", "reality_opts"});
  ShareLinkWriter link("vless", *server, *port);
  link.setUser(*uuid);
  link.addIfPresent("type", network);
  std::string security;
  if (reality != nullptr) {
    security = "reality";
  } else if (proxy.flag("tls") == true) {
    security = "tls";
  } else {
    security = proxy.text("security").value_or("none");
  }
  link.addIfPresent("security", security);
  link.addIfPresent("flow", proxy.text("flow"));
  link.addIfPresent("encryption", proxy.text("encryption"));
  link.addIfPresent("sni", proxy.firstText({"servername", "sni"}));
  link.addIfPresent("fp", proxy.text("client-fingerprint"));
  if (reality != nullptr) {
    ProxyValues options(*reality);
    link.addIfPresent("pbk", options.firstText({"public-key", "public_key"}));
    link.addIfPresent("sid", options.firstText({"short-id", "short_id"}));
    link.addIfPresent("spx", options.firstText({"spider-x", "spider_x"}));
  }
  addTransportOptions(link, proxy, network);
  return link.write(proxy.text("name").value_or(*server));
}

std::optional<std::string> vmessLink(const ProxyValues& proxy) {
  std::optional<std::string> server = proxy.text("server");
  std::optional<int64_t> port = proxy.integer("port");
  std::optional<std::string> uuid = proxy.text("uuid");
  if (!server || !port || !uuid) return std::nullopt;
  std::string network = networkOf(proxy);
  Json object = Json::object();
  object["v"] = "2";
  object["ps"] = proxy.text("name").value_or(*server);
  object["add"] = *server;
  object["port"] = std::to_string(*port);
  object["id"] = *uuid;
  object["aid"] = std::to_string(proxy.firstInteger({"alterId", "alter-id"}).value_or(0));
  object["scy"] = proxy.text("cipher").value_or("auto");
  object["net"] = network;
  object["type"] = proxy.text("headerType").value_or("none");
  object["host"] = transportHost(proxy, network).value_or("");
  object["path"] = transportPath(proxy, network).value_or("");
  object["tls"] = proxy.flag("tls") == true ? "tls" : "";
  object["sni"] = proxy.firstText({"servername", "sni"}).value_or("");
  object["fp"] = proxy.text("client-fingerprint").value_or("");
  object["alpn"] = textOrList(proxy.value("alpn")).value_or("");
  return "vmess://" + base64Encode(writeJson(object));
}

std::optional<std::string> trojanLink(const ProxyValues& proxy) {
  std::optional<std::string> server = proxy.text("server");
  std::optional<int64_t> port = proxy.integer("port");
  std::optional<std::string> password = proxy.text("password");
  if (!server || !port || !password) return std::nullopt;
  std::string network = networkOf(proxy);
  ShareLinkWriter link("trojan", *server, *port);
  link.setUser(*password);
  link.addIfPresent("type", network);
  link.addIfPresent("security", proxy.flag("tls") == false ? "none" : "tls");
  link.addIfPresent("sni", proxy.firstText({"sni", "servername"}));
  link.addIfPresent("alpn", textOrList(proxy.value("alpn")));
  link.addIfPresent("host", transportHost(proxy, network));
  link.addIfPresent("path", transportPath(proxy, network));
  link.addIfPresent("serviceName", grpcServiceName(proxy));
  return link.write(proxy.text("name").value_or(*server));
}

// The TLS options a Clash entry may carry, under their Clash names.
TlsFields clashTlsFields(const ProxyValues& proxy) {
  TlsFields tls;
  tls.serverName = proxy.firstText({"sni", "servername"});
  tls.alpn = textOrList(proxy.value("alpn"));
  tls.fingerprint = proxy.text("client-fingerprint");
  tls.pinnedPeerCertSha256 =
      proxy.firstText({"pcs", "pinned-peer-cert-sha256", "pinnedPeerCertSha256"});
  tls.verifyPeerCertByName =
      proxy.firstText({"vcn", "verify-peer-cert-by-name", "verifyPeerCertByName"});
  return tls;
}

Hysteria2Fields clashHysteria2(const ProxyValues& proxy) {
  Hysteria2Fields fields;
  fields.server = proxy.text("server");
  fields.port = proxy.integer("port");
  fields.auth = proxy.firstText({"password", "auth"});
  fields.tlsFields = clashTlsFields(proxy);
  fields.udpIdleTimeout = proxy.integer("udp-idle-timeout");
  fields.name = proxy.text("name");
  return fields;
}

HttpProxyFields clashHttp(const ProxyValues& proxy, const std::string& type) {
  HttpProxyFields fields;
  fields.server = proxy.text("server");
  fields.port = proxy.integer("port");
  fields.user = proxy.firstText({"username", "user"});
  fields.pass = proxy.firstText({"password", "pass"});
  const Json* options = proxy.firstMap({"http-opts", "http_opts"});
  fields.headers = textMapOf(proxy.value("headers"));
  if (!fields.headers && options != nullptr) {
    fields.headers = textMapOf(ProxyValues(*options).value("headers"));
  }
  fields.path = proxy.text("path");
  if (!fields.path) fields.path = childPath(options);
  fields.tls = type == "https" || proxy.flag("tls") == true;
  fields.tlsFields = clashTlsFields(proxy);
  fields.name = proxy.text("name");
  return fields;
}

std::optional<Json> clashWireGuard(const ProxyValues& proxy) {
  std::optional<std::string> server = proxy.text("server");
  std::optional<int64_t> port = proxy.integer("port");
  std::optional<std::string> secret_key =
      proxy.firstText({"private-key", "private_key", "secret-key", "secretKey"});
  std::optional<std::string> public_key =
      proxy.firstText({"public-key", "public_key", "peer-public-key", "peer_public_key"});
  if (!server || !port || !secret_key || !public_key) return std::nullopt;
  WireGuardFields fields;
  fields.server = *server;
  fields.port = *port;
  fields.secretKey = *secret_key;
  fields.publicKey = *public_key;
  std::optional<std::vector<std::string>> addresses = listOfTexts(proxy.value("local-address"));
  if (!addresses) addresses = listOfTexts(proxy.value("local_address"));
  if (!addresses) addresses = listOfTexts(proxy.value("address"));
  std::vector<std::string> all = addresses.value_or(std::vector<std::string>());
  if (std::optional<std::string> ip = proxy.text("ip")) all.push_back(*ip);
  if (std::optional<std::string> ipv6 = proxy.text("ipv6")) all.push_back(*ipv6);
  if (!all.empty()) fields.addresses = std::move(all);
  fields.preSharedKey =
      proxy.firstText({"pre-shared-key", "pre_shared_key", "preshared-key", "preshared_key"});
  fields.keepAlive = proxy.firstInteger(
      {"keepalive", "keep-alive", "persistent-keepalive", "persistent_keepalive"});
  fields.allowedIPs = listOfTexts(proxy.value("allowed-ips"));
  if (!fields.allowedIPs) fields.allowedIPs = listOfTexts(proxy.value("allowed_ips"));
  fields.mtu = proxy.integer("mtu");
  fields.workers = proxy.integer("workers");
  fields.reserved = proxy.value("reserved");
  fields.domainStrategy = proxy.firstText({"domain-strategy", "domain_strategy"});
  fields.noKernelTun = proxy.flag("no-kernel-tun");
  if (!fields.noKernelTun) fields.noKernelTun = proxy.flag("no_kernel_tun");
  fields.name = proxy.text("name");
  return wireGuardDocument(fields);
}

}  // namespace

// Shared with the sing-box conversion: both write these two kinds the same way.
std::optional<std::string> shadowsocksLink(const ProxyValues& proxy) {
  std::optional<std::string> server = proxy.text("server");
  std::optional<int64_t> port = proxy.firstInteger({"server_port", "port"});
  std::optional<std::string> method = proxy.firstText({"method", "cipher"});
  std::optional<std::string> password = proxy.text("password");
  if (!server || !port || !method || !password) return std::nullopt;
  ShareLinkWriter link("ss", *server, *port);
  link.setUser(base64Encode(*method + ":" + *password));
  return link.write(proxy.firstText({"tag", "name"}).value_or(*server));
}

std::optional<std::string> socksLink(const ProxyValues& proxy) {
  std::optional<std::string> server = proxy.text("server");
  std::optional<int64_t> port = proxy.firstInteger({"server_port", "port"});
  if (!server || !port) return std::nullopt;
  ShareLinkWriter link("socks", *server, *port);
  if (std::optional<std::string> user = proxy.text("username")) {
    link.setUser(base64Encode(*user + ":" + proxy.text("password").value_or("")));
  }
  return link.write(proxy.firstText({"tag", "name"}).value_or(*server));
}

std::optional<std::string> clashLink(const Json& map) {
  ProxyValues proxy(map);
  std::string type = toLower(proxy.text("type").value_or(""));
  if (type == "vless") return vlessLink(proxy);
  if (type == "vmess") return vmessLink(proxy);
  if (type == "trojan") return trojanLink(proxy);
  if (type == "ss" || type == "shadowsocks") return shadowsocksLink(proxy);
  if (type == "socks" || type == "socks5") return socksLink(proxy);
  return std::nullopt;
}

std::optional<Json> clashDocument(const Json& map) {
  ProxyValues proxy(map);
  std::string type = toLower(proxy.text("type").value_or(""));
  if (type == "http" || type == "https") return httpDocument(clashHttp(proxy, type));
  if (type == "wireguard") return clashWireGuard(proxy);
  if (type == "hysteria2" || type == "hy2") return hysteria2Document(clashHysteria2(proxy));
  return std::nullopt;
}

}  // namespace corvane::url
