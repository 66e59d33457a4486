#include "models/vpn_device.h"

#include <cctype>
#include <utility>
#include <vector>

#include "models/lenient_json.h"

namespace tesmir {

namespace {

// Keeps the bytes std::isalnum accepts plus those in alsoKept, optionally writes a space as "+",
// and writes every other byte as "%" with two upper-case hex digits, so UTF-8 "é" becomes
// "%C3%A9".
std::string percentEncode(const std::string& text, const char* alsoKept, bool spaceAsPlus) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || (c != 0 && std::string_view(alsoKept).find(static_cast<char>(c)) !=
                                               std::string_view::npos)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string encodeQueryComponent(const std::string& text) {
  return percentEncode(text, "-._~", true);
}

std::string encodeUriComponent(const std::string& text) {
  return percentEncode(text, "-_.!~*'()", false);
}

using lenient::firstPresent;

VpnDevice VpnDevice::fromJson(const Json& object) {
  VpnDevice device;
  device.subscriptionId =
      lenient::readText(firstPresent(object, {"subscriptionId", "subscription_id"}));
  device.deviceId = lenient::readText(firstPresent(object, {"deviceId", "device_id"}));
  device.deviceName =
      lenient::readText(firstPresent(object, {"device_name", "deviceName", "name"}));
  device.vlessUuid = lenient::readText(firstPresent(object, {"vlessUuid", "vless_uuid"}));
  device.status = lenient::readText(firstPresent(object, {"status"}));
  const Json& active = firstPresent(object, {"isActive", "is_active"});
  // Without an explicit flag, the device counts as active when its untrimmed status equals
  // "active" in any letter case.
  device.isActive =
      active.is_null() ? lenient::toLower(device.status) == "active" : lenient::readFlag(active);
  return device;
}

bool VpnDevice::isCurrentlyActive() const {
  return lenient::toLower(lenient::trim(status)) == "active" && isActive &&
         !lenient::trim(deviceId).empty();
}

bool VpnDevice::canGenerateVlessUrl() const {
  return isCurrentlyActive() && !lenient::trim(vlessUuid).empty();
}

std::string VpnDevice::buildVlessUrl(const VpnConfig& config) const {
  if (!canGenerateVlessUrl() || !config.isUsable()) return "";
  const std::string host = lenient::trim(config.host);
  const std::string network = lenient::toLower(lenient::trim(config.network));
  const std::string security = lenient::toLower(lenient::trim(config.security));

  std::string prefix = "Tesmir • ";
  if (config.remarkPrefix && !lenient::trim(*config.remarkPrefix).empty()) {
    prefix = lenient::trim(*config.remarkPrefix) + " • ";
  }
  // Only an empty device name falls back to the device id; a blank one does not.
  const std::string label = prefix + (deviceName.empty() ? deviceId : deviceName);

  std::vector<std::pair<std::string, std::string>> parameters = {
      {"encryption", "none"},
      {"type", network.empty() ? "ws" : network},
      {"security", security.empty() ? "tls" : security},
      {"sni", host},
      {"host", host},
  };
  const std::string path = lenient::trim(config.path);
  if (network == "ws" && !path.empty()) parameters.emplace_back("path", path);

  std::string query;
  for (const auto& [name, value] : parameters) {
    // Empty or blank parameter values are left out of the query entirely.
    if (lenient::trim(value).empty()) continue;
    if (!query.empty()) query += '&';
    query += encodeQueryComponent(name) + '=' + encodeQueryComponent(value);
  }
  // The host goes in without encoding; only the query and the label are encoded, the label with
  // %20 for spaces, so "Tesmir • phone" becomes "Tesmir%20%E2%80%A2%20phone".
  return "vless://" + lenient::trim(vlessUuid) + "@" + host + ":" + std::to_string(config.port) +
         "?" + query + "#" + encodeUriComponent(label);
}

}  // namespace tesmir
