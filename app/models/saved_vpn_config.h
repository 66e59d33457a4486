/*
 * Declares the record the configurations page lists, built by fromServer from an
 * ActiveVpnSubscription. Its numeric fields default to 0, and the dates stay empty when the
 * subscription has none.
 */
#pragma once

// A subscription as the configurations page shows it.

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

#include "models/active_vpn_subscription.h"

namespace tesmir {

struct SavedVpnConfig {
  std::string id;
  std::string status;
  std::string planId;
  std::optional<QDateTime> startedAt;
  std::optional<QDateTime> expiresAt;
  std::int64_t maxDevices = 0;
  std::int64_t paymentAmount = 0;
  std::int64_t totalBytes = 0;
  std::int64_t usedBytes = 0;

  static SavedVpnConfig fromServer(const ActiveVpnSubscription& subscription);
};

}  // namespace tesmir
