#pragma once

// One active subscription as the provisioning function "vpn-provision" reports it.

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

#include "models/json.h"

namespace tesmir {

struct ActiveVpnSubscription {
  std::string id;
  std::string userId;
  std::string status;
  std::string planId;
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> expiresAt;
  std::int64_t maxDevices = 0;
  std::string paymentTrackId;
  std::int64_t paymentAmount = 0;
  std::optional<QDateTime> createdAt;
  std::optional<QDateTime> updatedAt;
  bool isActive = false;
  std::int64_t totalBytes = 0;
  std::int64_t usedBytes = 0;

  static ActiveVpnSubscription fromJson(const Json& object);

  // "ActiveVpnSubscription(id: ..., userId: ..., ...)" for logs; the byte counts are left out.
  std::string toString() const;
};

}  // namespace tesmir
