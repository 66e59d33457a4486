/*
 * Base for every link kind: it keeps the link text and a stream-settings builder and turns the
 * subclass's outbound1 JSON into a whole Xray document. The outbound is read back into the config
 * model, placed before a "direct" freedom outbound and a "blackhole" outbound, and paired with the
 * local SOCKS inbound. The document is then written either indented or compact. Only the compact
 * form is run through XrayConfigValidator first.
 */
#include "corvane/url/corvane_url.h"

#include <utility>

#include "corvane/url/errors.h"
#include "corvane/url/sanitize.h"
#include "corvane/url/xray_config.h"
#include "corvane/url/xray_config_validator.h"

namespace corvane::url {
namespace {

// Reads outbound1 back into the model, as a configuration written by hand would be.
XrayOutbound outboundFromJson(Json json) {
  XrayOutbound outbound;
  // Only string values count, so a non-string "tag" falls back to "proxy", and a non-string
  // "protocol" falls back to an empty protocol.
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = json.find(key);
    if (it != json.end() && it->is_string()) return it->get<std::string>();
    return std::nullopt;
  };
  outbound.tag = text("tag").value_or("proxy");
  outbound.protocol = text("protocol").value_or("");
  auto settings = json.find("settings");
  // Settings are the one required part: an outbound1 without an object under "settings" makes the
  // whole configuration fail with StateError.
  if (settings == json.end() || !settings->is_object()) {
    throw StateError("Xray outbound settings must be a JSON object");
  }
  outbound.settings = std::move(*settings);
  auto stream = json.find("streamSettings");
  // Optional parts with the wrong JSON type are dropped silently rather than rejected.
  if (stream != json.end() && stream->is_object()) {
    outbound.streamSettings = XrayStreamSettings::fromJson(std::move(*stream));
  }
  auto proxy_settings = json.find("proxySettings");
  if (proxy_settings != json.end() && proxy_settings->is_object()) {
    outbound.proxySettings = std::move(*proxy_settings);
  }
  outbound.sendThrough = text("sendThrough");
  auto mux = json.find("mux");
  if (mux != json.end() && mux->is_object()) outbound.mux = std::move(*mux);
  return outbound;
}

}  // namespace

CorvaneURL::CorvaneURL(std::string url) : url_(std::move(url)) {}

Json CorvaneURL::fullConfiguration() const {
  XrayConfigDocument document;
  document.inbounds.push_back(XrayInbound::localSocksTunnel());
  // The proxy outbound is pushed before "direct" and "blackhole", so it stays first in the
  // outbounds list.
  document.outbounds.push_back(outboundFromJson(outbound1()));
  XrayOutbound direct;
  direct.tag = "direct";
  direct.protocol = "freedom";
  direct.settings = Json{{"domainStrategy", "AsIs"}};
  document.outbounds.push_back(std::move(direct));
  XrayOutbound blackhole;
  blackhole.tag = "blackhole";
  blackhole.protocol = "blackhole";
  document.outbounds.push_back(std::move(blackhole));
  // takeJson is called on an rvalue, so the document's JSON is moved out rather than copied.
  return std::move(document).takeJson();
}

std::string CorvaneURL::getFullConfiguration() const { return writeJson(fullConfiguration(), 2); }

std::string CorvaneURL::getCompactConfiguration() const {
  Json config = fullConfiguration();
  // The compact form is validated before it is written; the indented form from
  // getFullConfiguration is not validated.
  XrayConfigValidator().validate(config);
  // fullConfiguration is sanitised already, and sanitising again would change nothing.
  return writeJson(config);
}

Json CorvaneURL::buildProxyOutbound(std::string protocol, Json settings) const {
  // Uses the builder_ state that the subclass constructor filled in, so this is only meaningful
  // once construction has finished.
  return XrayOutbound::proxy(std::move(protocol), std::move(settings), builder_.build()).takeJson();
}

}  // namespace corvane::url
