#pragma once

// One device provisioned under a subscription, as "vpn-provision" lists it, and the VLESS share
// link the user can copy for it.

#include <string>

#include "models/json.h"
#include "models/vpn_config.h"

namespace tesmir {

struct VpnDevice {
  std::string subscriptionId;
  std::string deviceId;
  std::string deviceName;
  std::string vlessUuid;
  std::string status;
  bool isActive = false;

  static VpnDevice fromJson(const Json& object);

  bool isCurrentlyActive() const;
  bool canGenerateVlessUrl() const;
  // The device's vless:// link on that server, or "" when either cannot make one.
  std::string buildVlessUrl(const VpnConfig& config) const;
};

// Percent-encoding as a query component: all but letters, digits and - . _ ~; a space is "+".
std::string encodeQueryComponent(const std::string& text);
// Percent-encoding as a URI component: all but letters, digits and - _ . ! ~ * ' ( ).
std::string encodeUriComponent(const std::string& text);

}  // namespace tesmir
