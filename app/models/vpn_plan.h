#pragma once

// One plan of the collection "vpn_plans", with the display values the plans page shows.

#include <cstdint>
#include <optional>
#include <string>

#include "models/json.h"

namespace tesmir {

enum class PlanIcon {
  kGift,
  kBolt,
  kRocket,
  kPremium,
  kDiamond,
  kStar,
  kKey,
  kLock,
  kWifi,
  kShield
};

struct VpnPlan {
  std::string id;
  std::string title;
  std::string subtitle;
  std::int64_t durationDays = 30;
  std::int64_t trafficGb = 0;
  std::int64_t maxDevices = 1;
  std::int64_t priceToman = 0;
  std::optional<std::int64_t> originalPriceToman;
  bool isRecommended = false;
  std::string iconKey;
  std::string accentColorHex;

  // Reads a plan document's attributes; id is the document's "$id".
  static VpnPlan fromDocument(const std::string& id, const Json& data);

  bool isValid() const;
  std::string durationLabel() const;
  std::int64_t discountPercent() const;
  // 0xAARRGGBB.
  std::uint32_t accentColor() const;
  PlanIcon icon() const;
};

PlanIcon planIconFromKey(const std::string& key);
// The Material Icons ligature name of an icon, for the screens.
const char* planIconName(PlanIcon icon);

}  // namespace tesmir
