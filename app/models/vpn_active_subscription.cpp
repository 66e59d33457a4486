/*
 * Builds the plans page's current subscription from a document, reading each field through the
 * billing helpers. These wrap the lenient readers with one integer rule and convert dates to local
 * time. The traffic limit comes from byte keys, or else from gigabyte keys. Used bytes are floored
 * at zero, and copyWith keeps that floor when usage is refreshed.
 */
#include "models/vpn_active_subscription.h"

#include "models/lenient_json.h"

namespace tesmir {

namespace billing {

// Shared by parseInt and nullableInt; the tests read "1,234,567" as 1234567 and 2.5 as 3.
constexpr lenient::IntRule kRule{lenient::Rounding::kHalfAwayFromZero, true};

std::int64_t parseInt(const Json& value) { return lenient::readInt(value, kRule); }

std::optional<std::int64_t> nullableInt(const Json& value) {
  return lenient::readOptionalInt(value, kRule);
}

std::optional<std::string> nullableString(const Json& value) {
  if (value.is_null()) return std::nullopt;
  std::string text = lenient::trim(lenient::textForm(value));
  if (text.empty() || lenient::toLower(text) == "null") return std::nullopt;
  return text;
}

std::optional<QDateTime> parseDate(const Json& value) {
  std::optional<QDateTime> date = lenient::readDate(value);
  if (date) date = date->toLocalTime();
  return date;
}

}  // namespace billing

using lenient::firstPresent;

VpnActiveSubscription VpnActiveSubscription::fromDocument(const std::string& id, const Json& data) {
  VpnActiveSubscription s;
  s.id = id;
  s.userId = lenient::readText(firstPresent(data, {"user_id"}));
  s.status = lenient::readText(firstPresent(data, {"status"}));
  s.planId = lenient::readText(firstPresent(data, {"plan_id"}));
  s.startedAt = billing::parseDate(firstPresent(data, {"started_at"}));
  s.expiresAt = billing::parseDate(firstPresent(data, {"expires_at"}));
  s.maxDevices = billing::parseInt(firstPresent(data, {"max_devices"}));
  s.paymentTrackId = billing::nullableString(firstPresent(data, {"payment_track_id"}));
  s.paymentAmount = billing::nullableInt(firstPresent(data, {"payment_amount"}));
  s.trafficLimitBytes = billing::parseInt(firstPresent(
      data, {"traffic_limit_bytes", "total_bytes", "totalBytes", "trafficBytes", "traffic_bytes"}));
  // The gigabyte keys are consulted only when the byte keys gave 0 or nothing; 50 GB becomes 50 ×
  // 1073741824 = 53687091200 bytes.
  if (s.trafficLimitBytes == 0) {
    const std::int64_t gigabytes =
        billing::parseInt(firstPresent(data, {"traffic_gb", "trafficGb", "total_gb"}));
    if (gigabytes > 0) s.trafficLimitBytes = gigabytes * 1073741824LL;
  }
  const std::int64_t used =
      billing::parseInt(firstPresent(data, {"accumulated_bytes", "used_bytes", "accumulatedBytes",
                                            "usedBytes", "traffic_used_bytes"}));
  // Negative usage, such as -5, is stored as 0.
  s.usedBytes = used < 1 ? 0 : used;
  return s;
}

bool VpnActiveSubscription::isExpired(const QDateTime& now) const {
  if (!expiresAt) return false;
  // Written as "not after", so an expiry exactly equal to now already counts as expired.
  return !(*expiresAt > now);
}

VpnActiveSubscription VpnActiveSubscription::copyWith(std::int64_t newUsedBytes) const {
  VpnActiveSubscription copy = *this;
  copy.usedBytes = newUsedBytes < 1 ? 0 : newUsedBytes;
  return copy;
}

}  // namespace tesmir
