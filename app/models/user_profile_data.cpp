/*
 * Reads one entry of the profile page's subscription history from a document. The status is kept
 * in text form when present. Byte counts are read strictly, so a number stored as text throws
 * std::invalid_argument naming the key. Usage is a clamped ratio of used to allowed bytes.
 */
#include "models/user_profile_data.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "models/lenient_json.h"

namespace tesmir {

namespace {

std::int64_t readByteCount(const Json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float() && std::isfinite(it->get<double>())) {
    // Reals are truncated toward zero, so 100.9 bytes reads as 100.
    return static_cast<std::int64_t>(std::trunc(it->get<double>()));
  }
  throw std::invalid_argument(std::string("\"") + key +
                              "\" is not a number: " + lenient::textForm(*it));
}

}  // namespace

UserSubscriptionItem UserSubscriptionItem::fromDocument(const std::string& id, const Json& data) {
  UserSubscriptionItem item;
  item.id = id;
  auto status = data.find("status");
  if (status != data.end() && !status->is_null()) item.status = lenient::textForm(*status);
  item.trafficBytes = readByteCount(data, "traffic_bytes");
  item.usedBytes = readByteCount(data, "used_bytes");
  return item;
}

double UserSubscriptionItem::usagePercent() const {
  // Guarding below 1 avoids dividing by zero. For example, 150 used of 100 clamps to 1.0, and 5 of
  // 20 gives 0.25.
  if (trafficBytes < 1) return 0.0;
  const double ratio = static_cast<double>(usedBytes) / static_cast<double>(trafficBytes);
  return std::clamp(ratio, 0.0, 1.0);
}

}  // namespace tesmir
