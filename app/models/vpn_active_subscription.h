#pragma once

// The signed-in user's current subscription as the plans page shows it, read from a document of
// the collection "vpn_subscriptions".

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>

#include "models/json.h"

namespace tesmir {

struct VpnActiveSubscription {
  std::string id;
  std::string userId;
  std::string status;
  std::string planId;
  std::optional<QDateTime> startedAt;  // local time
  std::optional<QDateTime> expiresAt;  // local time
  std::int64_t maxDevices = 0;
  std::optional<std::string> paymentTrackId;
  std::optional<std::int64_t> paymentAmount;
  std::int64_t trafficLimitBytes = 0;
  std::int64_t usedBytes = 0;  // never negative

  static VpnActiveSubscription fromDocument(const std::string& id, const Json& data);

  // False without an expiry; otherwise true unless the expiry lies after now.
  bool isExpired(const QDateTime& now = QDateTime::currentDateTime()) const;
  VpnActiveSubscription copyWith(std::int64_t newUsedBytes) const;
};

// The billing readers: reals rounded half away from zero, "," removed from texts.
namespace billing {
std::int64_t parseInt(const Json& value);
std::optional<std::int64_t> nullableInt(const Json& value);
// Trimmed text form; none when empty or "null" in any letter case.
std::optional<std::string> nullableString(const Json& value);
// An ISO-8601 date-time in local time; none when missing or unparseable.
std::optional<QDateTime> parseDate(const Json& value);
}  // namespace billing

}  // namespace tesmir
