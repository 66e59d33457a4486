#pragma once

// One VPN server configuration from the collection "vpn_configs".

#include <cstdint>
#include <optional>
#include <string>

#include "models/json.h"

namespace tesmir {

struct VpnConfig {
  std::string host;
  std::int64_t port = 443;
  std::string path = "/";
  std::string security = "tls";
  std::string network = "ws";
  bool isActive = false;
  std::optional<std::string> remarkPrefix;

  // data is the document's attributes with "$id" set to the document identifier.
  static VpnConfig fromJson(const Json& data);

  bool isUsable() const;
};

}  // namespace tesmir
