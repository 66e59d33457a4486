/*
 * Turns the typed Xray configuration structs into the JSON document the core reads. Inbound,
 * stream-settings, outbound and whole-document serialization each share one makeJson template.
 * toJson on a const object copies every member, while takeJson on an rvalue moves members out,
 * leaving them moved-from. The document level checks that inbounds and outbounds are non-empty,
 * writes log, each inbound, each outbound and routing, then passes the result through
 * sanitizeXrayJson. fromJson goes the other way for stream settings only.
 */
#include "corvane/url/xray_config.h"

#include <type_traits>
#include <utility>

#include "corvane/url/errors.h"
#include "corvane/url/sanitize.h"

namespace corvane::url {
namespace {

// The held value or null; moved out when the owner is given as an rvalue.
template <typename Optional>
Json optionalJson(Optional&& value) {
  // For an rvalue optional, value() yields an rvalue and the Json is built by move; an lvalue is
  // copied. An empty optional becomes JSON null.
  return value ? std::forward<Optional>(value).value() : Json();
}

// Absent text becomes JSON null, not an empty string.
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

// One implementation for copying (toJson) and moving (takeJson): Self is a const reference or
// an rvalue, and std::forward<Self>(self).member moves only in the second case.
template <typename Self>
Json XrayInbound::makeJson(Self&& self) {
  Json json = Json::object();
  // Forwarding self several times is sound because each forward moves out a different member. port
  // and sniffing are read from self directly, so sniffing is copied in both modes.
  json["tag"] = std::forward<Self>(self).tag;
  json["port"] = self.port;
  json["protocol"] = std::forward<Self>(self).protocol;
  json["listen"] = std::forward<Self>(self).listen;
  json["settings"] = optionalJson(std::forward<Self>(self).settings);
  json["sniffing"] = self.sniffing.toJson();
  json["streamSettings"] = optionalJson(std::forward<Self>(self).streamSettings);
  json["allocate"] = optionalJson(std::forward<Self>(self).allocate);
  return json;
}

Json XrayInbound::toJson() const { return makeJson(*this); }
Json XrayInbound::takeJson() && { return makeJson(std::move(*this)); }

XrayStreamSettings XrayStreamSettings::fromJson(Json object) {
  XrayStreamSettings settings;
  // Missing or wrong-typed text keys take the fallback: a missing network reads as "tcp" and a
  // non-string security as empty.
  auto text = [&](const char* key, const char* fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
  };
  auto child = [&](const char* key) -> std::optional<Json> {
    auto it = object.find(key);
    // Children are moved out of the by-value object, each key being requested once; a key holding
    // a non-object is dropped.
    if (it != object.end() && it->is_object()) return std::move(*it);
    return std::nullopt;
  };
  // A present but empty network string stays empty, and makeJson then throws on it.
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
  settings.finalmask = child("finalmask");
  return settings;
}

template <typename Self>
Json XrayStreamSettings::makeJson(Self&& self) {
  // The check runs before anything is moved, so a throwing takeJson leaves the settings intact.
  if (self.network.empty()) throw StateError("Xray streamSettings.network must not be empty");
  Json json = Json::object();
  json["network"] = std::forward<Self>(self).network;
  json["security"] = std::forward<Self>(self).security;
  // Every settings slot is written, with absent ones as null.
  json["rawSettings"] = optionalJson(std::forward<Self>(self).rawSettings);
  json["tcpSettings"] = optionalJson(std::forward<Self>(self).tcpSettings);
  json["kcpSettings"] = optionalJson(std::forward<Self>(self).kcpSettings);
  json["wsSettings"] = optionalJson(std::forward<Self>(self).wsSettings);
  json["httpSettings"] = optionalJson(std::forward<Self>(self).httpSettings);
  json["h2Setting"] = optionalJson(std::forward<Self>(self).h2Setting);
  json["tlsSettings"] = optionalJson(std::forward<Self>(self).tlsSettings);
  json["quicSettings"] = optionalJson(std::forward<Self>(self).quicSettings);
  json["realitySettings"] = optionalJson(std::forward<Self>(self).realitySettings);
  json["grpcSettings"] = optionalJson(std::forward<Self>(self).grpcSettings);
  json["xhttpSettings"] = optionalJson(std::forward<Self>(self).xhttpSettings);
  json["httpupgradeSettings"] = optionalJson(std::forward<Self>(self).httpupgradeSettings);
  json["hysteriaSettings"] = optionalJson(std::forward<Self>(self).hysteriaSettings);
  json["dsSettings"] = optionalJson(std::forward<Self>(self).dsSettings);
  json["sockopt"] = optionalJson(std::forward<Self>(self).sockopt);
  json["finalmask"] = optionalJson(std::forward<Self>(self).finalmask);
  return json;
}

Json XrayStreamSettings::toJson() const { return makeJson(*this); }
Json XrayStreamSettings::takeJson() && { return makeJson(std::move(*this)); }

XrayOutbound XrayOutbound::proxy(std::string protocol, Json settings,
                                 std::optional<XrayStreamSettings> stream_settings) {
  XrayOutbound outbound;
  // Every proxy outbound is tagged "proxy" and gets mux disabled with concurrency 8.
  outbound.tag = "proxy";
  outbound.protocol = std::move(protocol);
  outbound.settings = std::move(settings);
  outbound.streamSettings = std::move(stream_settings);
  outbound.mux = Json{{"enabled", false}, {"concurrency", 8}};
  return outbound;
}

template <typename Self>
Json XrayOutbound::makeJson(Self&& self) {
  // Like the stream-settings check, this runs before any member is moved.
  if (self.protocol.empty()) throw StateError("Xray outbound protocol must not be empty");
  Json json = Json::object();
  json["tag"] = std::forward<Self>(self).tag;
  json["protocol"] = std::forward<Self>(self).protocol;
  json["settings"] = std::forward<Self>(self).settings;
  // XrayStreamSettings is not a Json, so it is serialized with its own toJson or takeJson. if
  // constexpr picks copy or move from the constness of Self.
  if (!self.streamSettings) {
    json["streamSettings"] = nullptr;
  } else if constexpr (std::is_const_v<std::remove_reference_t<Self>>) {
    json["streamSettings"] = self.streamSettings->toJson();
  } else {
    json["streamSettings"] = std::move(*self.streamSettings).takeJson();
  }
  json["proxySettings"] = optionalJson(std::forward<Self>(self).proxySettings);
  // Dereferencing the forwarded optional moves the string in the rvalue case; an unset sendThrough
  // becomes null.
  json["sendThrough"] = self.sendThrough ? Json(*std::forward<Self>(self).sendThrough) : Json();
  json["mux"] = optionalJson(std::forward<Self>(self).mux);
  return json;
}

Json XrayOutbound::toJson() const { return makeJson(*this); }
Json XrayOutbound::takeJson() && { return makeJson(std::move(*this)); }

Json XrayRouting::toJson() const {
  Json json = Json::object();
  json["domainStrategy"] = domainStrategy;
  // domainMatcher is null when unset, while domainStrategy is always written.
  json["domainMatcher"] = optionalText(domainMatcher);
  json["rules"] = Json(rules);
  json["balancers"] = Json(balancers);
  return json;
}

template <typename Self>
Json XrayConfigDocument::makeJson(Self&& self) {
  // Both checks run before any inbound or outbound is moved.
  if (self.inbounds.empty()) throw StateError("Xray config must contain at least one inbound");
  if (self.outbounds.empty()) throw StateError("Xray config must contain at least one outbound");
  // kCopy is true for toJson's const self. In takeJson, self is a named rvalue reference, so auto&
  // binds mutable elements, which are then moved from.
  constexpr bool kCopy = std::is_const_v<std::remove_reference_t<Self>>;
  Json json = Json::object();
  // log and routing are copied in both modes.
  json["log"] = self.log.toJson();
  Json inbound_list = Json::array();
  for (auto& inbound : self.inbounds) {
    if constexpr (kCopy) {
      inbound_list.push_back(inbound.toJson());
    } else {
      inbound_list.push_back(std::move(inbound).takeJson());
    }
  }
  json["inbounds"] = std::move(inbound_list);
  Json outbound_list = Json::array();
  for (auto& outbound : self.outbounds) {
    if constexpr (kCopy) {
      outbound_list.push_back(outbound.toJson());
    } else {
      outbound_list.push_back(std::move(outbound).takeJson());
    }
  }
  json["outbounds"] = std::move(outbound_list);
  json["routing"] = self.routing.toJson();
  // The assembled object is handed whole to sanitizeXrayJson, and its result is what both toJson
  // and takeJson return.
  return sanitizeXrayJson(std::move(json));
}

Json XrayConfigDocument::toJson() const { return makeJson(*this); }
Json XrayConfigDocument::takeJson() && { return makeJson(std::move(*this)); }

}  // namespace corvane::url
