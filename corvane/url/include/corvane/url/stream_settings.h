// The stream settings a share link fills while it is parsed: the transport (network) and the
// TLS or REALITY security, from the query parameters every link kind shares.
#pragma once

#include <optional>
#include <string>

#include "corvane/url/json.h"
#include "corvane/url/xray_config.h"

namespace corvane::url {

struct XrayStreamSettingsBuilder {
  std::string network = "tcp";
  std::string security;
  std::optional<Json> rawSettings;
  std::optional<Json> tcpSettings;
  std::optional<Json> kcpSettings;
  std::optional<Json> wsSettings;
  std::optional<Json> h2Setting;
  std::optional<Json> tlsSettings;
  std::optional<Json> quicSettings;
  std::optional<Json> realitySettings;
  std::optional<Json> grpcSettings;
  std::optional<Json> xhttpSettings;
  std::optional<Json> httpupgradeSettings;
  std::optional<Json> hysteriaSettings;
  std::optional<Json> finalmask;

  XrayStreamSettings build() const;
};

// Transport parameters of a link; absent means the parameter was not given at all.
struct TransportOptions {
  std::string transport;
  std::optional<std::string> extra;
  std::optional<std::string> headerType;
  std::optional<std::string> host;
  std::optional<std::string> key;
  std::optional<std::string> mode;
  std::optional<std::string> path;
  std::optional<std::string> quicSecurity;
  std::optional<std::string> seed;
  std::optional<std::string> serviceName;
};

struct TlsOptions {
  std::optional<std::string> alpn;
  std::optional<std::string> fingerprint;
  std::optional<std::string> publicKey;
  std::optional<std::string> shortId;
  std::optional<std::string> serverName;
  std::optional<std::string> spiderX;
  std::optional<std::string> security;
  std::optional<std::string> pinnedPeerCertSha256;
  std::optional<std::string> verifyPeerCertByName;
};

// Sets the network (the lower-cased transport name, "mkcp" as "kcp", "websocket" as "ws",
// "http_upgrade" as "httpupgrade") and fills that transport's object. Returns the host to use as
// the default TLS server name (possibly empty).
//
// Transports the Xray core no longer runs throw ArgumentError naming them: "h2"/"http" (HTTP/2),
// "quic", and mKCP with a header type other than "none" or with a seed. Plain mKCP is written
// as the core's equivalent of what such peers speak: mKCP with the "mkcp-original" packet mask.
std::string populateTransportSettings(XrayStreamSettingsBuilder& builder,
                                      const TransportOptions& options);

// Sets the security and, for "tls" or "reality", the TLS or REALITY object. No key that turns
// certificate verification off is ever written.
void populateTlsSettings(XrayStreamSettingsBuilder& builder, const TlsOptions& options);

// The "extra" parameter of xhttp and httpupgrade: percent-decoded up to three times, then read
// as a JSON object; nothing for anything else.
std::optional<Json> decodeXhttpExtra(const std::optional<std::string>& extra);

}  // namespace corvane::url
