/*
 * Turns share-link transport and TLS options into Xray stream settings held by an
 * XrayStreamSettingsBuilder. populateTransportSettings fills the settings of one transport and
 * returns the host the caller should use. populateTlsSettings fills either the TLS or the reality
 * settings, and build copies every builder field into the final XrayStreamSettings. Transports the
 * core does not support make these functions throw ArgumentError instead of producing settings.
 */
#include "corvane/url/stream_settings.h"

#include <utility>
#include <vector>

#include "corvane/url/errors.h"
#include "percent_encoding.h"
#include "text.h"

namespace corvane::url {
namespace {

std::string orEmpty(const std::optional<std::string>& value) { return value.value_or(""); }

bool isAbsentOrEmpty(const std::optional<std::string>& value) { return !value || value->empty(); }

// Splits on commas without trimming, so "h2,http/1.1" gives ["h2","http/1.1"].
Json commaList(std::string_view text) {
  Json list = Json::array();
  for (std::string& piece : split(text, ',')) list.push_back(std::move(piece));
  return list;
}

// An object of the text forms of an object's entries, leaving out null and empty ones;
// nothing when no entry is left or the value is not an object.
std::optional<Json> textMap(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Json map = Json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (it.value().is_null()) continue;
    // Non-text values are stored as their JSON text, so a number 5 becomes "5"; empty texts are
    // dropped.
    std::string text =
        it.value().is_string() ? it.value().get<std::string>() : writeJson(it.value());
    if (!text.empty()) map[it.key()] = std::move(text);
  }
  if (map.empty()) return std::nullopt;
  return map;
}

Json httpHeaderRequest(const TransportOptions& options, std::string& returned_host) {
  Json request = Json::object();
  request["path"] = options.path ? commaList(*options.path) : Json::array({"/"});
  Json headers = Json::object();
  Json hosts = options.host ? commaList(*options.host) : Json::array();
  // The first of the comma-separated hosts becomes the returned host; for "a.com,b.com" that is
  // "a.com", and with no host it is "".
  returned_host = hosts.empty() ? "" : hosts[0].get<std::string>();
  headers["Host"] = std::move(hosts);
  headers["User-Agent"] = Json::array(
      {"Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/53.0.2785.143 Safari/537.36",
       "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like "
       "Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"});
  headers["Accept-Encoding"] = Json::array({"gzip, deflate"});
  headers["Connection"] = Json::array({"keep-alive"});
  headers["Pragma"] = "no-cache";
  request["headers"] = std::move(headers);
  request["version"] = "1.1";
  request["method"] = "GET";
  return request;
}

std::string populateTcp(XrayStreamSettingsBuilder& builder, const TransportOptions& options) {
  Json header = Json::object();
  std::string returned_host = orEmpty(options.host);
  if (options.headerType == "http") {
    header["type"] = "http";
    // When the http header type comes with both host and path present but empty, the header gets
    // no request and no host is returned.
    bool both_given_empty =
        options.host && options.host->empty() && options.path && options.path->empty();
    if (both_given_empty) {
      returned_host.clear();
    } else {
      header["request"] = httpHeaderRequest(options, returned_host);
    }
  } else {
    header["type"] = "none";
  }
  builder.tcpSettings = Json{{"header", std::move(header)}, {"acceptProxyProtocol", nullptr}};
  return returned_host;
}

}  // namespace

XrayStreamSettings XrayStreamSettingsBuilder::build() const {
  XrayStreamSettings settings;
  settings.network = network;
  settings.security = security;
  settings.rawSettings = rawSettings;
  settings.tcpSettings = tcpSettings;
  settings.kcpSettings = kcpSettings;
  settings.wsSettings = wsSettings;
  settings.h2Setting = h2Setting;
  settings.tlsSettings = tlsSettings;
  settings.quicSettings = quicSettings;
  settings.realitySettings = realitySettings;
  settings.grpcSettings = grpcSettings;
  settings.xhttpSettings = xhttpSettings;
  settings.httpupgradeSettings = httpupgradeSettings;
  settings.hysteriaSettings = hysteriaSettings;
  settings.finalmask = finalmask;
  return settings;
}

std::optional<Json> decodeXhttpExtra(const std::optional<std::string>& extra) {
  if (isAbsentOrEmpty(extra)) return std::nullopt;
  std::string text = *extra;
  // Undoes up to three layers of percent-encoding, stopping early when decoding fails or changes
  // nothing. For example "%257B" becomes "%7B" and then "{".
  for (int round = 0; round < 3; ++round) {
    std::optional<std::string> decoded = percentDecode(text);
    if (!decoded || *decoded == text) break;
    text = std::move(*decoded);
  }
  std::optional<Json> json = tryParseJson(text);
  // Only a JSON object is accepted; arrays, scalars and unparsable text give nothing.
  if (!json || !json->is_object()) return std::nullopt;
  return json;
}

std::string populateTransportSettings(XrayStreamSettingsBuilder& builder,
                                      const TransportOptions& options) {
  std::string transport = toLower(options.transport);
  // The lower-cased name is stored first; the kcp, ws and httpupgrade branches then replace
  // aliases with the core's name. An unknown transport keeps its name and gets no settings.
  builder.network = transport;
  const std::string host = orEmpty(options.host);
  if (transport == "tcp") {
    return populateTcp(builder, options);
  }
  if (transport == "raw") {
    // Here the header type is used as given, with "none" only when it is absent.
    Json header = {{"type", options.headerType ? *options.headerType : "none"}};
    builder.rawSettings = Json{{"header", std::move(header)}, {"acceptProxyProtocol", nullptr}};
    return host;
  }
  if (transport == "kcp" || transport == "mkcp") {
    // The core dropped mKCP's header and seed settings; plain mKCP (header "none", no seed)
    // is what the core now calls mKCP with the "mkcp-original" mask, so peers still meet.
    if (options.headerType && *options.headerType != "none") {
      throw ArgumentError("The mKCP transport with header type \"" + *options.headerType +
                          "\" is not supported by the Xray core");
    }
    if (!isAbsentOrEmpty(options.seed)) {
      throw ArgumentError("The mKCP transport with a seed is not supported by the Xray core");
    }
    builder.network = "kcp";
    Json kcp = Json::object();
    kcp["mtu"] = 1350;
    kcp["tti"] = 50;
    kcp["uplinkCapacity"] = 12;
    kcp["downlinkCapacity"] = 100;
    kcp["congestion"] = false;
    kcp["readBufferSize"] = 1;
    kcp["writeBufferSize"] = 1;
    builder.kcpSettings = std::move(kcp);
    builder.finalmask = Json{{"udp", Json::array({Json{{"type", "mkcp-original"}}})}};
    // mKCP returns no host, because the settings above carry none.
    return "";
  }
  if (transport == "ws" || transport == "websocket") {
    builder.network = "ws";
    Json ws = Json::object();
    // Only an absent path becomes "/"; an empty path is kept empty, unlike xhttp and httpupgrade
    // below.
    ws["path"] = options.path ? *options.path : "/";
    ws["headers"] = {{"Host", host}};
    ws["maxEarlyData"] = nullptr;
    ws["useBrowserForwarding"] = nullptr;
    ws["acceptProxyProtocol"] = nullptr;
    builder.wsSettings = std::move(ws);
    return host;
  }
  if (transport == "h2" || transport == "http") {
    throw ArgumentError("The HTTP/2 transport (\"" + transport +
                        "\") is not supported by the Xray core; its successor is XHTTP");
  }
  if (transport == "quic") {
    throw ArgumentError(
        "The QUIC transport is not supported by the Xray core; its successor is XHTTP over "
        "HTTP/3");
  }
  if (transport == "grpc") {
    Json grpc = Json::object();
    grpc["serviceName"] = orEmpty(options.serviceName);
    // multiMode is true only for the exact mode "multi".
    grpc["multiMode"] = options.mode == "multi";
    builder.grpcSettings = std::move(grpc);
    return host;
  }
  if (transport == "xhttp") {
    Json xhttp = Json::object();
    xhttp["host"] = host;
    xhttp["mode"] = options.mode ? *options.mode : "auto";
    xhttp["path"] = isAbsentOrEmpty(options.path) ? "/" : *options.path;
    if (std::optional<Json> extra = decodeXhttpExtra(options.extra)) xhttp["extra"] = *extra;
    builder.xhttpSettings = std::move(xhttp);
    return host;
  }
  if (transport == "httpupgrade" || transport == "http_upgrade") {
    builder.network = "httpupgrade";
    Json upgrade = Json::object();
    upgrade["path"] = isAbsentOrEmpty(options.path) ? "/" : *options.path;
    upgrade["host"] = host;
    std::optional<Json> extra = decodeXhttpExtra(options.extra);
    std::optional<Json> headers;
    // Extra headers come only from the "headers" object in the decoded extra; the result is null
    // when that object is missing or has no text entries.
    if (extra && extra->contains("headers")) headers = textMap((*extra)["headers"]);
    upgrade["headers"] = headers ? *headers : Json();
    upgrade["acceptProxyProtocol"] = nullptr;
    builder.httpupgradeSettings = std::move(upgrade);
    return host;
  }
  return "";
}

void populateTlsSettings(XrayStreamSettingsBuilder& builder, const TlsOptions& options) {
  // A missing security gives "", which matches neither branch at the end, so both TLS and reality
  // settings stay as they were.
  builder.security = orEmpty(options.security);
  auto textOrNull = [](const std::optional<std::string>& value) {
    return value ? Json(*value) : Json();
  };
  Json tls = Json::object();
  tls["serverName"] = textOrNull(options.serverName);
  // ALPN is split on commas, and empty or absent ALPN becomes null, while an empty server name
  // stays "".
  tls["alpn"] = isAbsentOrEmpty(options.alpn) ? Json() : commaList(*options.alpn);
  tls["minVersion"] = nullptr;
  tls["maxVersion"] = nullptr;
  tls["preferServerCipherSuites"] = nullptr;
  tls["cipherSuites"] = nullptr;
  tls["fingerprint"] = textOrNull(options.fingerprint);
  tls["certificates"] = nullptr;
  tls["disableSystemRoot"] = nullptr;
  tls["enableSessionResumption"] = nullptr;
  tls["show"] = false;
  tls["publicKey"] = textOrNull(options.publicKey);
  tls["shortId"] = textOrNull(options.shortId);
  tls["spiderX"] = textOrNull(options.spiderX);
  tls["pinnedPeerCertSha256"] =
      isAbsentOrEmpty(options.pinnedPeerCertSha256) ? Json() : Json(*options.pinnedPeerCertSha256);
  tls["verifyPeerCertByName"] =
      isAbsentOrEmpty(options.verifyPeerCertByName) ? Json() : Json(*options.verifyPeerCertByName);
  // One object serves both cases and goes to TLS or reality according to security, and the other
  // one is cleared so only one is ever set.
  if (builder.security == "tls") {
    builder.tlsSettings = std::move(tls);
    builder.realitySettings.reset();
  } else if (builder.security == "reality") {
    builder.realitySettings = std::move(tls);
    builder.tlsSettings.reset();
  }
}

}  // namespace corvane::url
