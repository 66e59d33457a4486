// Whole Xray documents around one outbound converted from a Clash proxy or a sing-box outbound
// that no share link can express: HTTP, WireGuard and Hysteria2.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/url/json.h"

namespace corvane::url {

struct TlsFields {
  std::optional<std::string> serverName;
  std::optional<std::string> alpn;
  std::optional<std::string> fingerprint;
  std::optional<std::string> pinnedPeerCertSha256;
  std::optional<std::string> verifyPeerCertByName;
};

struct HttpProxyFields {
  std::optional<std::string> server;
  std::optional<int64_t> port;
  std::optional<std::string> user;
  std::optional<std::string> pass;
  std::optional<Json> headers;
  std::optional<std::string> path;
  bool tls = false;
  TlsFields tlsFields;
  std::optional<std::string> name;
};

struct Hysteria2Fields {
  std::optional<std::string> server;
  std::optional<int64_t> port;
  std::optional<std::string> auth;
  TlsFields tlsFields;
  std::optional<int64_t> udpIdleTimeout;
  std::optional<std::string> name;
};

struct WireGuardFields {
  std::string server;
  int64_t port = 0;
  std::string secretKey;
  std::string publicKey;
  std::optional<std::vector<std::string>> addresses;
  std::optional<std::string> preSharedKey;
  std::optional<int64_t> keepAlive;
  std::optional<std::vector<std::string>> allowedIPs;
  std::optional<int64_t> mtu;
  std::optional<int64_t> workers;
  const Json* reserved = nullptr;
  std::optional<std::string> domainStrategy;
  std::optional<bool> noKernelTun;
  std::optional<std::string> name;
};

// Nothing when the server or the port is missing, or a non-empty path is given (an HTTP proxy
// outbound cannot send one).
std::optional<Json> httpDocument(const HttpProxyFields& fields);
// Nothing when the server, the port or the auth is missing.
std::optional<Json> hysteria2Document(const Hysteria2Fields& fields);
Json wireGuardDocument(const WireGuardFields& fields);

// WireGuard "reserved": three bytes as Base64, or a text used unchanged; nothing when dropped.
std::optional<std::string> reservedBytes(const Json* value);
// WireGuard domain strategy names as Xray writes them ("prefer-ipv4" is "ForceIPv4v6").
std::string wireGuardDomainStrategy(const std::string& text);

// The document around a converted outbound: "remarks", "log", the local SOCKS inbound, the
// outbound, "direct", "blackhole" and "routing".
Json fullDocument(const std::string& remark, Json outbound);

}  // namespace corvane::url
