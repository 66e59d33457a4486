/*
 * Builds an ActiveVpnSubscription from a loosely spelled backend object and prints one for logs.
 * Each field takes the first alias present with a non-null value, camelCase before snake_case, and
 * goes through the lenient readers. Missing text reads as "", missing counts as 0, and missing or
 * unparseable dates as nothing.
 */
#include "models/active_vpn_subscription.h"

#include "models/lenient_json.h"

namespace tesmir {

using lenient::firstPresent;

ActiveVpnSubscription ActiveVpnSubscription::fromJson(const Json& object) {
  ActiveVpnSubscription s;
  s.id = lenient::readText(firstPresent(object, {"id", "$id"}));
  s.userId = lenient::readText(firstPresent(object, {"userId", "user_id"}));
  s.status = lenient::readText(firstPresent(object, {"status"}));
  s.planId = lenient::readText(firstPresent(object, {"planId", "plan_id"}));
  s.startedAt = lenient::readDate(firstPresent(object, {"startedAt", "started_at"}));
  s.expiresAt = lenient::readDate(firstPresent(object, {"expiresAt", "expires_at"}));
  s.maxDevices = lenient::readInt(firstPresent(object, {"maxDevices", "max_devices"}));
  s.paymentTrackId =
      lenient::readText(firstPresent(object, {"paymentTrackId", "payment_track_id"}));
  s.paymentAmount = lenient::readInt(firstPresent(object, {"paymentAmount", "payment_amount"}));
  s.createdAt = lenient::readDate(firstPresent(object, {"createdAt", "created_at", "$createdAt"}));
  s.updatedAt = lenient::readDate(firstPresent(object, {"updatedAt", "updated_at", "$updatedAt"}));
  // When no isActive alias carries a value, activity falls back to the status text, compared
  // case-insensitively after readText's trim, so " Active " gives true. An explicit flag wins over
  // the status, so "is_active": "no" gives false even with status "active".
  const Json& active = firstPresent(object, {"isActive", "is_active"});
  s.isActive =
      active.is_null() ? lenient::toLower(s.status) == "active" : lenient::readFlag(active);
  // Aliases are tried in list order, so when both totalBytes and trafficLimit are present,
  // totalBytes is read.
  s.totalBytes =
      lenient::readInt(firstPresent(object, {"totalBytes", "total_bytes", "trafficBytes",
                                             "traffic_limit_bytes", "bytesLimit", "trafficLimit"}));
  s.usedBytes =
      lenient::readInt(firstPresent(object, {"usedBytes", "used_bytes", "accumulatedBytes",
                                             "accumulated_bytes", "usageBytes", "consumedBytes"}));
  return s;
}

// Absent dates print as "null" through dateText.
std::string ActiveVpnSubscription::toString() const {
  return "ActiveVpnSubscription(id: " + id + ", userId: " + userId + ", status: " + status +
         ", planId: " + planId + ", startedAt: " + lenient::dateText(startedAt) +
         ", expiresAt: " + lenient::dateText(expiresAt) +
         ", maxDevices: " + std::to_string(maxDevices) + ", paymentTrackId: " + paymentTrackId +
         ", paymentAmount: " + std::to_string(paymentAmount) +
         ", createdAt: " + lenient::dateText(createdAt) +
         ", updatedAt: " + lenient::dateText(updatedAt) +
         ", isActive: " + (isActive ? "true" : "false") + ")";
}

}  // namespace tesmir
