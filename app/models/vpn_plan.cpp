/*
 * Builds a plan from a loosely typed document. Free or paid fallback texts, icon and colour are
 * chosen by whether both price keys read as zero or absent. It also derives the plan screen's
 * duration wording, discount percentage, ARGB accent colour and icon. Numeric keys share one
 * rounding rule, so 99.5 becomes 100.
 */
#include "models/vpn_plan.h"

#include <cmath>

#include "models/lenient_json.h"
#include "models/persian_digits.h"

namespace tesmir {

namespace {

constexpr lenient::IntRule kRound{lenient::Rounding::kHalfAwayFromZero, false};

// Missing, null or blank values give the fallback; present ones are trimmed.
std::string readString(const Json& data, const char* key, const std::string& fallback) {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return fallback;
  std::string text = lenient::trim(lenient::textForm(*it));
  return text.empty() ? fallback : text;
}

std::optional<std::int64_t> readPlanInt(const Json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end()) return std::nullopt;
  // A present key whose value cannot be read as an integer, such as "n/a", yields nothing, which
  // lets fromDocument fall back to "price".
  return lenient::readOptionalInt(*it, kRound);
}

// Counts only above 0.
std::optional<std::int64_t> readNullableInt(const Json& data, const char* key) {
  const std::optional<std::int64_t> value = readPlanInt(data, key);
  if (value && *value > 0) return value;
  return std::nullopt;
}

bool readBool(const Json& data, const char* key) {
  auto it = data.find(key);
  if (it == data.end() || it->is_null()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // A number counts as true only when it is exactly 1, so 2 is false; texts are trimmed and
  // lower-cased, so " Yes " is true.
  if (it->is_number()) return it->get<double>() == 1.0;
  const std::string text = lenient::toLower(lenient::trim(lenient::textForm(*it)));
  return text == "true" || text == "1" || text == "yes";
}

}  // namespace

VpnPlan VpnPlan::fromDocument(const std::string& id, const Json& data) {
  VpnPlan plan;
  plan.id = id;
  const bool isFree = readPlanInt(data, "price_toman").value_or(0) == 0 &&
                      readPlanInt(data, "price").value_or(0) == 0;
  plan.title = readString(data, "title", isFree ? "پلن هدیه" : "پلن VPN");
  plan.subtitle =
      readString(data, "subtitle", isFree ? "تست سرعت و کیفیت نامحدود" : "اینترنت امن و پرسرعت");
  plan.durationDays = readPlanInt(data, "duration_days").value_or(30);
  plan.trafficGb = readPlanInt(data, "traffic_gb").value_or(0);
  plan.maxDevices = readPlanInt(data, "max_devices").value_or(1);
  std::optional<std::int64_t> price = readPlanInt(data, "price_toman");
  if (!price) price = readPlanInt(data, "price");
  plan.priceToman = price.value_or(0);
  auto original = data.find("original_price_toman");
  // A present, non-null original_price_toman decides alone, so 0 there gives no original price
  // even when original_price is 70; otherwise original_price is read.
  plan.originalPriceToman = original != data.end() && !original->is_null()
                                ? readNullableInt(data, "original_price_toman")
                                : readNullableInt(data, "original_price");
  plan.isRecommended = readBool(data, "is_recommended");
  plan.iconKey = readString(data, "icon_key", isFree ? "gift" : "shield");
  plan.accentColorHex = readString(data, "accent_color", isFree ? "#00E676" : "#77B7FF");
  return plan;
}

bool VpnPlan::isValid() const {
  return !lenient::trim(id).empty() && durationDays > 0 && trafficGb >= 0 && maxDevices > 0 &&
         priceToman >= 0;
}

std::string VpnPlan::durationLabel() const {
  switch (durationDays) {
    case 1:
      return "۱ روزه (تست)";
    case 3:
      return "۳ روزه";
    case 7:
      return "یک هفته";
    case 30:
      return "۱ ماهه (۳۰ روز)";
    case 60:
      return "۲ ماهه";
    case 90:
      return "۳ ماهه (فصلی)";
    case 180:
      return "۶ ماهه (نیم‌سال)";
    case 365:
    case 366:
      return "۱ ساله";
    default:
      // Other durations get their number in Persian digits before " روزه", so 45 gives "۴۵ روزه".
      return toPersianDigits(durationDays) + " روزه";
  }
}

std::int64_t VpnPlan::discountPercent() const {
  // No original price, or a price not below it, gives 0; a free plan with an original price gives
  // 100 without dividing.
  if (!originalPriceToman || priceToman >= *originalPriceToman) return 0;
  if (priceToman == 0) return 100;
  const double before = static_cast<double>(*originalPriceToman);
  // Rounded to the nearest whole percent: 40000 of 50000 gives 20, and 1 of 8 gives 87.5, which
  // rounds to 88.
  return static_cast<std::int64_t>(
      std::round(100.0 * (before - static_cast<double>(priceToman)) / before));
}

std::uint32_t VpnPlan::accentColor() const {
  constexpr std::uint32_t kFallback = 0xFF77B7FF;
  std::string hex;
  // Every '#' is dropped after trimming, so "##123456" and " #77b7ff " both parse.
  for (char c : lenient::trim(accentColorHex)) {
    if (c != '#') hex += c;
  }
  // The three-digit shorthand doubles each digit, so "0f0" becomes "00ff00".
  if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  // Sixteen hex digits are the most a 64-bit value holds without overflow.
  if (hex.empty() || hex.size() > 16) return kFallback;
  std::uint64_t value = 0;
  for (char c : hex) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return kFallback;
    }
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  // More than six digits are taken as ARGB and keep the low 32 bits, so "8000FF00" gives
  // 0x8000FF00; up to six digits get an opaque alpha of 0xFF.
  if (hex.size() > 6) return static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
  return 0xFF000000u | static_cast<std::uint32_t>(value);
}

PlanIcon VpnPlan::icon() const { return planIconFromKey(iconKey); }

PlanIcon planIconFromKey(const std::string& key) {
  // Keys are trimmed and lower-cased, so " VIP " maps to kPremium; any unlisted key gives kShield.
  const std::string k = lenient::toLower(lenient::trim(key));
  if (k == "gift" || k == "free" || k == "present") return PlanIcon::kGift;
  if (k == "bolt" || k == "flash" || k == "speed") return PlanIcon::kBolt;
  if (k == "rocket") return PlanIcon::kRocket;
  if (k == "crown" || k == "premium" || k == "vip") return PlanIcon::kPremium;
  if (k == "diamond" || k == "gem") return PlanIcon::kDiamond;
  if (k == "star") return PlanIcon::kStar;
  if (k == "vpn_key" || k == "key") return PlanIcon::kKey;
  if (k == "lock" || k == "security") return PlanIcon::kLock;
  if (k == "wifi") return PlanIcon::kWifi;
  return PlanIcon::kShield;
}

const char* planIconName(PlanIcon icon) {
  switch (icon) {
    case PlanIcon::kGift:
      return "card_giftcard";
    case PlanIcon::kBolt:
      return "bolt";
    case PlanIcon::kRocket:
      return "rocket_launch";
    case PlanIcon::kPremium:
      return "workspace_premium";
    case PlanIcon::kDiamond:
      return "diamond";
    case PlanIcon::kStar:
      return "star";
    case PlanIcon::kKey:
      return "vpn_key";
    case PlanIcon::kLock:
      return "lock";
    case PlanIcon::kWifi:
      return "wifi";
    case PlanIcon::kShield:
      return "shield";
  }
  // Reached for a value the switch does not handle, which also maps to "shield".
  return "shield";
}

}  // namespace tesmir
