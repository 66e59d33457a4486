#pragma once

// What the profile page shows: the user's name, e-mail and subscription history.

#include <cstdint>
#include <string>
#include <vector>

#include "models/json.h"

namespace tesmir {

struct UserSubscriptionItem {
  std::string id;
  std::string status = "unknown";
  std::int64_t trafficBytes = 0;
  std::int64_t usedBytes = 0;

  // Raises FormatError when "traffic_bytes" or "used_bytes" is not a number.
  static UserSubscriptionItem fromDocument(const std::string& id, const Json& data);

  bool isActive() const { return status == "active"; }
  // used / allowed, clamped to 0..1; 0 when nothing is allowed.
  double usagePercent() const;
};

struct UserProfileData {
  std::string name;
  std::string email;
  std::vector<UserSubscriptionItem> subscriptions;  // newest first
};

}  // namespace tesmir
