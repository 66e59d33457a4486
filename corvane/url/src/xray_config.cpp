#include "corvane/url/xray_config.h"

#include <utility>

#include "corvane/url/errors.h"
#include "corvane/url/sanitize.h"

namespace corvane::url {
namespace {

Json optionalJson(const std::optional<Json>& value) { return value ? *value : Json(); }

Json optionalText(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

}  // namespace

Json XrayLog::toJson() const {
  Json json = Json::object();
  json["access"] = access;
  json["error"] = error;
  json["loglevel"] = loglevel;
  json["dnsLog"] = dnsLog;
  return json;
}

Json XraySniffing::toJson() const {
  Json json = Json::object();
  json["enabled"] = enabled;
  json["destOverride"] = destOverride;
  json["metadataOnly"] = metadataOnly;
  return json;
}

XrayInbound XrayInbound::localSocksTunnel() {
  XrayInbound inbound;
  inbound.tag = "in_proxy";
  inbound.port = 10807;
  inbound.protocol = "socks";
  inbound.listen = "127.0.0.1";
  Json settings = Json::object();
  settings["auth"] = "noauth";
  settings["udp"] = true;
  settings["userLevel"] = 8;
  settings["address"] = nullptr;
  settings["port"] = nullptr;
  settings["network"] = nullptr;
  inbound.settings = std::move(settings);
  return inbound;
}

Json XrayInbound::toJson() const {
  Json json = Json::object();
  json["tag"] = tag;
  json["port"] = port;
  json["protocol"] = protocol;
  json["listen"] = listen;
  json["settings"] = optionalJson(settings);
  json["sniffing"] = sniffing.toJson();
  json["streamSettings"] = optionalJson(streamSettings);
  json["allocate"] = optionalJson(allocate);
  return json;
}

XrayStreamSettings XrayStreamSettings::fromJson(const Json& object) {
  XrayStreamSettings settings;
  auto text = [&](const char* key, const char* fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
  };
  auto child = [&](const char* key) -> std::optional<Json> {
    auto it = object.find(key);
    if (it != object.end() && it->is_object()) return *it;
    return std::nullopt;
  };
  settings.network = text("network", "tcp");
  settings.security = text("security", "");
  settings.rawSettings = child("rawSettings");
  settings.tcpSettings = child("tcpSettings");
  settings.kcpSettings = child("kcpSettings");
  settings.wsSettings = child("wsSettings");
  settings.httpSettings = child("httpSettings");
  settings.h2Setting = child("h2Setting");
  settings.tlsSettings = child("tlsSettings");
  settings.quicSettings = child("quicSettings");
  settings.realitySettings = child("realitySettings");
  settings.grpcSettings = child("grpcSettings");
  settings.xhttpSettings = child("xhttpSettings");
  settings.httpupgradeSettings = child("httpupgradeSettings");
  settings.hysteriaSettings = child("hysteriaSettings");
  settings.dsSettings = child("dsSettings");
  settings.sockopt = child("sockopt");
  return settings;
}

Json XrayStreamSettings::toJson() const {
  if (network.empty()) throw StateError("Xray streamSettings.network must not be empty");
  Json json = Json::object();
  json["network"] = network;
  json["security"] = security;
  json["rawSettings"] = optionalJson(rawSettings);
  json["tcpSettings"] = optionalJson(tcpSettings);
  json["kcpSettings"] = optionalJson(kcpSettings);
  json["wsSettings"] = optionalJson(wsSettings);
  json["httpSettings"] = optionalJson(httpSettings);
  json["h2Setting"] = optionalJson(h2Setting);
  json["tlsSettings"] = optionalJson(tlsSettings);
  json["quicSettings"] = optionalJson(quicSettings);
  json["realitySettings"] = optionalJson(realitySettings);
  json["grpcSettings"] = optionalJson(grpcSettings);
  json["xhttpSettings"] = optionalJson(xhttpSettings);
  json["httpupgradeSettings"] = optionalJson(httpupgradeSettings);
  json["hysteriaSettings"] = optionalJson(hysteriaSettings);
  json["dsSettings"] = optionalJson(dsSettings);
  json["sockopt"] = optionalJson(sockopt);
  return json;
}

XrayOutbound XrayOutbound::proxy(std::string protocol, Json settings,
                                 std::optional<XrayStreamSettings> stream_settings) {
  XrayOutbound outbound;
  outbound.tag = "proxy";
  outbound.protocol = std::move(protocol);
  outbound.settings = std::move(settings);
  outbound.streamSettings = std::move(stream_settings);
  outbound.mux = Json{{"enabled", false}, {"concurrency", 8}};
  return outbound;
}

Json XrayOutbound::toJson() const {
  if (protocol.empty()) throw StateError("Xray outbound protocol must not be empty");
  Json json = Json::object();
  json["tag"] = tag;
  json["protocol"] = protocol;
  json["settings"] = settings;
  json["streamSettings"] = streamSettings ? streamSettings->toJson() : Json();
  json["proxySettings"] = optionalJson(proxySettings);
  json["sendThrough"] = optionalText(sendThrough);
  json["mux"] = optionalJson(mux);
  return json;
}

Json XrayRouting::toJson() const {
  Json json = Json::object();
  json["domainStrategy"] = domainStrategy;
  json["domainMatcher"] = optionalText(domainMatcher);
  json["rules"] = Json(rules);
  json["balancers"] = Json(balancers);
  return json;
}

Json XrayConfigDocument::toJson() const {
  if (inbounds.empty()) throw StateError("Xray config must contain at least one inbound");
  if (outbounds.empty()) throw StateError("Xray config must contain at least one outbound");
  Json json = Json::object();
  json["log"] = log.toJson();
  Json inbound_list = Json::array();
  for (const XrayInbound& inbound : inbounds) inbound_list.push_back(inbound.toJson());
  json["inbounds"] = std::move(inbound_list);
  Json outbound_list = Json::array();
  for (const XrayOutbound& outbound : outbounds) outbound_list.push_back(outbound.toJson());
  json["outbounds"] = std::move(outbound_list);
  json["routing"] = routing.toJson();
  return sanitizeXrayJson(json);
}

}  // namespace corvane::url
