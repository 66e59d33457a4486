// The typed model of the parts of an Xray configuration that this client writes itself.
// Every class turns itself into a JSON object whose key order is its field order; absent
// optional values are written as null, which the sanitiser later removes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "corvane/url/json.h"

namespace corvane::url {

class XrayJsonModel {
 public:
  virtual ~XrayJsonModel() = default;
  virtual Json toJson() const = 0;
};

struct XrayLog : XrayJsonModel {
  std::string access;
  std::string error;
  std::string loglevel = "error";
  bool dnsLog = false;

  Json toJson() const override;
};

struct XraySniffing : XrayJsonModel {
  bool enabled = true;
  std::vector<std::string> destOverride = {"http", "tls", "quic"};
  bool metadataOnly = false;

  Json toJson() const override;
};

struct XrayInbound : XrayJsonModel {
  std::string tag;
  int port = 0;
  std::string protocol;
  std::string listen;
  std::optional<Json> settings;
  XraySniffing sniffing;
  std::optional<Json> streamSettings;
  std::optional<Json> allocate;

  // The one inbound generated configurations carry: SOCKS on 127.0.0.1:10807.
  static XrayInbound localSocksTunnel();
  Json toJson() const override;
  // The same JSON, moving the held objects out instead of copying them.
  Json takeJson() &&;

 private:
  template <typename Self>
  static Json makeJson(Self&& self);
};

struct XrayStreamSettings : XrayJsonModel {
  std::string network;  // must not be empty when written
  std::string security;
  std::optional<Json> rawSettings;
  std::optional<Json> tcpSettings;
  std::optional<Json> kcpSettings;
  std::optional<Json> wsSettings;
  std::optional<Json> httpSettings;
  std::optional<Json> h2Setting;
  std::optional<Json> tlsSettings;
  std::optional<Json> quicSettings;
  std::optional<Json> realitySettings;
  std::optional<Json> grpcSettings;
  std::optional<Json> xhttpSettings;
  std::optional<Json> httpupgradeSettings;
  std::optional<Json> hysteriaSettings;
  std::optional<Json> dsSettings;
  std::optional<Json> sockopt;
  // The core's packet masks ("tcp" and "udp" lists), e.g. mKCP's original obfuscation.
  std::optional<Json> finalmask;

  // Reads a "streamSettings" object: "network" defaults to "tcp", "security" to the empty
  // text, and each settings key is taken when it holds an object.
  static XrayStreamSettings fromJson(Json object);
  // Throws StateError "Xray streamSettings.network must not be empty".
  Json toJson() const override;
  Json takeJson() &&;

 private:
  template <typename Self>
  static Json makeJson(Self&& self);
};

struct XrayOutbound : XrayJsonModel {
  std::string tag;
  std::string protocol;  // must not be empty when written
  Json settings = Json::object();
  std::optional<XrayStreamSettings> streamSettings;
  std::optional<Json> proxySettings;
  std::optional<std::string> sendThrough;
  std::optional<Json> mux;

  // Tag "proxy" and a disabled multiplexer with concurrency 8.
  static XrayOutbound proxy(std::string protocol, Json settings,
                            std::optional<XrayStreamSettings> stream_settings);
  // Throws StateError "Xray outbound protocol must not be empty".
  Json toJson() const override;
  Json takeJson() &&;

 private:
  template <typename Self>
  static Json makeJson(Self&& self);
};

struct XrayRouting : XrayJsonModel {
  std::string domainStrategy = "AsIs";
  std::optional<std::string> domainMatcher;
  std::vector<Json> rules;
  std::vector<Json> balancers;

  Json toJson() const override;
};

struct XrayConfigDocument : XrayJsonModel {
  XrayLog log;
  std::vector<XrayInbound> inbounds;
  std::vector<XrayOutbound> outbounds;
  XrayRouting routing;

  // The sanitised document. Throws StateError when there is no inbound or no outbound.
  Json toJson() const override;
  Json takeJson() &&;

 private:
  template <typename Self>
  static Json makeJson(Self&& self);
};

}  // namespace corvane::url
