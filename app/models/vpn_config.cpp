/*
 * Reads a server configuration from loosely typed JSON. Any missing or null key keeps the struct
 * default: port 443, path "/", tls over ws, inactive. The transport and security words are
 * lower-cased. isUsable then decides whether the configuration can be turned into a share link.
 */
#include "models/vpn_config.h"

#include "models/lenient_json.h"

namespace tesmir {

using lenient::firstPresent;

VpnConfig VpnConfig::fromJson(const Json& data) {
  VpnConfig config;
  config.host = lenient::readText(firstPresent(data, {"host"}));
  const Json& port = firstPresent(data, {"port"});
  if (!port.is_null()) {
    // A value that is not a decimal, such as "abc", falls back to 443; "8443" becomes 8443.
    config.port = lenient::parseDecimal(lenient::textForm(port)).value_or(443);
  }
  const Json& path = firstPresent(data, {"ws_path", "wsPath"});
  if (!path.is_null()) config.path = lenient::readText(path);
  const Json& security = firstPresent(data, {"security"});
  if (!security.is_null()) config.security = lenient::toLower(lenient::readText(security));
  const Json& network = firstPresent(data, {"transport"});
  if (!network.is_null()) config.network = lenient::toLower(lenient::readText(network));
  // Only the six recognised words count; anything else is not active.
  const Json& active = firstPresent(data, {"is_active", "isActive"});
  if (active.is_boolean()) {
    config.isActive = active.get<bool>();
  } else if (!active.is_null()) {
    const std::string word = lenient::toLower(lenient::readText(active));
    config.isActive = word == "true" || word == "1" || word == "yes";
  }
  const Json& prefix = firstPresent(data, {"remark_prefix", "remarkPrefix"});
  if (!prefix.is_null()) config.remarkPrefix = lenient::readText(prefix);
  return config;
}

bool VpnConfig::isUsable() const {
  const std::string net = lenient::toLower(lenient::trim(network));
  const std::string sec = lenient::toLower(lenient::trim(security));
  const bool knownNetwork = net == "ws" || net == "tcp" || net == "grpc" || net == "httpupgrade";
  const bool knownSecurity = sec == "tls" || sec == "reality" || sec == "none";
  // The path is required only for ws, so a grpc entry with an empty path is usable but a ws entry
  // with a blank path is not; port 0 or 70000 fails the range check.
  return isActive && !lenient::trim(host).empty() && port >= 1 && port <= 65535 && knownNetwork &&
         knownSecurity && (net != "ws" || !lenient::trim(path).empty());
}

}  // namespace tesmir
