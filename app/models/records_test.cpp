// The records read from backend answers and their derived display values.

#include <gtest/gtest.h>

#include "models/active_vpn_subscription.h"
#include "models/persian_digits.h"
#include "models/saved_vpn_config.h"
#include "models/user_profile_data.h"
#include "models/vpn_active_subscription.h"
#include "models/vpn_config.h"
#include "models/vpn_device.h"
#include "models/vpn_plan.h"

namespace tesmir {
namespace {

// Every plan here gets the id "p1", so isValid fails only through the fields under test.
VpnPlan plan(const char* json) { return VpnPlan::fromDocument("p1", Json::parse(json)); }

TEST(VpnPlanTest, TextPriceAndDefaultsOfAPaidPlan) {
  // A price given as text is read as a number, and a non-zero price selects the paid fallbacks for
  // the texts, icon and colour.
  const VpnPlan p = plan(R"({"price_toman": "50000"})");
  EXPECT_EQ(p.priceToman, 50000);
  EXPECT_EQ(p.title, "پلن VPN");
  EXPECT_EQ(p.subtitle, "اینترنت امن و پرسرعت");
  EXPECT_EQ(p.iconKey, "shield");
  EXPECT_EQ(p.accentColorHex, "#77B7FF");
  EXPECT_EQ(p.durationDays, 30);
  EXPECT_EQ(p.maxDevices, 1);
  EXPECT_TRUE(p.isValid());
}

TEST(VpnPlanTest, FreePlanDefaultsAndFallbackPrice) {
  // A blank title falls back like a missing one, and a price of "0" with no price_toman makes the
  // plan free.
  const VpnPlan free = plan(R"({"title": "  ", "price": "0"})");
  EXPECT_EQ(free.title, "پلن هدیه");
  EXPECT_EQ(free.iconKey, "gift");
  EXPECT_EQ(free.accentColorHex, "#00E676");
  // "price" is used when "price_toman" cannot be read; reals round half away from zero.
  EXPECT_EQ(plan(R"({"price_toman": "n/a", "price": 99.5})").priceToman, 100);
  // A null original_price_toman defers to original_price, which is read from text.
  EXPECT_EQ(plan(R"({"original_price_toman": null, "original_price": "70"})").originalPriceToman,
            70);
  // A zero original_price_toman is present and not null, so it decides alone and yields no
  // original price.
  EXPECT_EQ(plan(R"({"original_price_toman": 0, "original_price": 70})").originalPriceToman,
            std::nullopt);
}

TEST(VpnPlanTest, Validity) {
  // Each case changes one field from the defaults: zero traffic is allowed, while zero duration,
  // zero devices, a negative price or a blank id is not.
  EXPECT_FALSE(plan(R"({"duration_days": 0})").isValid());
  EXPECT_TRUE(plan(R"({"traffic_gb": 0})").isValid());
  EXPECT_FALSE(plan(R"({"max_devices": 0})").isValid());
  EXPECT_FALSE(plan(R"({"price_toman": -1})").isValid());
  EXPECT_FALSE(VpnPlan::fromDocument("  ", Json::object()).isValid());
}

TEST(VpnPlanTest, RecommendedFlag) {
  // Only 1, or a trimmed true word in any letter case, sets the flag; 2 and a missing key do not.
  EXPECT_TRUE(plan(R"({"is_recommended": 1})").isRecommended);
  EXPECT_TRUE(plan(R"({"is_recommended": " Yes "})").isRecommended);
  EXPECT_FALSE(plan(R"({"is_recommended": 2})").isRecommended);
  EXPECT_FALSE(plan("{}").isRecommended);
}

// One accent colour case: the text to parse and the ARGB value expected.
struct ColorCase {
  const char* hex;
  std::uint32_t argb;
};
// Makes gtest name a failing case by its hex text instead of its raw bytes.
void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.hex; }
class AccentColorTest : public ::testing::TestWithParam<ColorCase> {};
// Sets only the hex text on a default plan, so accentColor alone is under test.
TEST_P(AccentColorTest, Parses) {
  VpnPlan p;
  p.accentColorHex = GetParam().hex;
  EXPECT_EQ(p.accentColor(), GetParam().argb);
}
// Covers the short form, an 8-digit form with alpha, a non-hex word, surrounding blanks, a doubled
// '#' and an empty text; the word and the empty text fall back to 0xFF77B7FF.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccentColorTest,
    ::testing::Values(ColorCase{"#0f0", 0xFF00FF00}, ColorCase{"#8000FF00", 0x8000FF00},
                      ColorCase{"blue", 0xFF77B7FF}, ColorCase{" #77b7ff ", 0xFF77B7FF},
                      ColorCase{"##123456", 0xFF123456}, ColorCase{"", 0xFF77B7FF}));

TEST(VpnPlanTest, DiscountPercent) {
  // One plan is reused with new prices between checks: a price equal to the original, or no
  // original, gives 0, and a zero price gives 100.
  VpnPlan p;
  p.priceToman = 40000;
  p.originalPriceToman = 50000;
  EXPECT_EQ(p.discountPercent(), 20);
  p.priceToman = 0;
  p.originalPriceToman = 1;
  EXPECT_EQ(p.discountPercent(), 100);
  p.priceToman = 5;
  p.originalPriceToman = 5;
  EXPECT_EQ(p.discountPercent(), 0);
  p.originalPriceToman.reset();
  EXPECT_EQ(p.discountPercent(), 0);
  p.priceToman = 1;
  p.originalPriceToman = 8;  // 87.5 rounds up
  EXPECT_EQ(p.discountPercent(), 88);
}

TEST(VpnPlanTest, DurationLabelsAndIcons) {
  // Each fixed duration and both year lengths have their own wording; 45 shows the generated form.
  const std::vector<std::pair<int, std::string>> labels = {
      {1, "۱ روزه (تست)"}, {3, "۳ روزه"},         {7, "یک هفته"},           {30, "۱ ماهه (۳۰ روز)"},
      {60, "۲ ماهه"},      {90, "۳ ماهه (فصلی)"}, {180, "۶ ماهه (نیم‌سال)"}, {365, "۱ ساله"},
      {366, "۱ ساله"},     {45, "۴۵ روزه"}};
  for (const auto& [days, label] : labels) {
    VpnPlan p;
    p.durationDays = days;
    EXPECT_EQ(p.durationLabel(), label) << days;
  }
  EXPECT_EQ(planIconFromKey(" VIP "), PlanIcon::kPremium);
  EXPECT_EQ(planIconFromKey("flash"), PlanIcon::kBolt);
  EXPECT_EQ(planIconFromKey("vpn_key"), PlanIcon::kKey);
  EXPECT_EQ(planIconFromKey("unknown"), PlanIcon::kShield);
}

TEST(PersianDigitsTest, ReplacesDigitsAndGroupsPrices) {
  // The minus sign passes through, and grouping starts from the right, so three digits alone stay
  // ungrouped.
  EXPECT_EQ(toPersianDigits(-1203), "-۱۲۰۳");
  EXPECT_EQ(formatPersianGrouped(1250000), "۱٬۲۵۰٬۰۰۰");
  EXPECT_EQ(formatPersianGrouped(999), "۹۹۹");
  EXPECT_EQ(formatPersianGrouped(-1000), "-۱٬۰۰۰");
}

TEST(ActiveVpnSubscriptionTest, ReadsEveryKeySpelling) {
  // Mixes texts, numbers and flags given as strings: the status is trimmed, 150000.9 becomes
  // 150000, "yes" counts as true, and an unparseable creation date stays empty.
  const auto s = ActiveVpnSubscription::fromJson(Json::parse(R"({
    "$id": "s1", "user_id": "u1", "status": " Active ", "plan_id": "p",
    "expires_at": "2030-01-01T00:00:00.000+00:00", "max_devices": "3",
    "payment_amount": 150000.9, "is_active": "yes",
    "traffic_limit_bytes": 100, "accumulated_bytes": "40",
    "totalBytes": null, "$createdAt": "bad date"})"));
  EXPECT_EQ(s.id, "s1");
  EXPECT_EQ(s.userId, "u1");
  EXPECT_EQ(s.status, "Active");
  EXPECT_EQ(s.maxDevices, 3);
  EXPECT_EQ(s.paymentAmount, 150000);
  EXPECT_TRUE(s.isActive);
  // With totalBytes null, the limit comes from traffic_limit_bytes.
  EXPECT_EQ(s.totalBytes, 100);
  EXPECT_EQ(s.usedBytes, 40);
  EXPECT_FALSE(s.createdAt.has_value());
  ASSERT_TRUE(s.expiresAt.has_value());
  // Camel case wins over snake case when both are there.
  EXPECT_EQ(ActiveVpnSubscription::fromJson(Json::parse(R"({"totalBytes": 1, "total_bytes": 2})"))
                .totalBytes,
            1);
  // Without a flag, the status decides.
  EXPECT_TRUE(ActiveVpnSubscription::fromJson(Json::parse(R"({"status": "ACTIVE"})")).isActive);
  // An explicit false flag overrides an active status.
  EXPECT_FALSE(
      ActiveVpnSubscription::fromJson(Json::parse(R"({"status": "active", "isActive": false})"))
          .isActive);
  // The saved copy keeps the server's byte limit and payment amount unchanged.
  const SavedVpnConfig saved = SavedVpnConfig::fromServer(s);
  EXPECT_EQ(saved.totalBytes, 100);
  EXPECT_EQ(saved.paymentAmount, 150000);
}

TEST(VpnActiveSubscriptionTest, BillingReaders) {
  // traffic_gb is used because no byte key is present; commas in "1,234,567" are ignored, "NULL"
  // and "x" read as absent, and 2.5 devices round up to 3.
  const auto s = VpnActiveSubscription::fromDocument("s", Json::parse(R"({
    "traffic_gb": 50, "used_bytes": "1,234,567", "payment_track_id": "NULL",
    "payment_amount": "x", "max_devices": 2.5})"));
  EXPECT_EQ(s.trafficLimitBytes, 53687091200);
  EXPECT_EQ(s.usedBytes, 1234567);
  EXPECT_EQ(s.paymentTrackId, std::nullopt);
  EXPECT_EQ(s.paymentAmount, std::nullopt);
  EXPECT_EQ(s.maxDevices, 3);
  // With no expires_at, the subscription never counts as expired.
  EXPECT_FALSE(s.isExpired());
  // Negative usage is floored at zero.
  EXPECT_EQ(
      VpnActiveSubscription::fromDocument("s", Json::parse(R"({"used_bytes": -5})")).usedBytes, 0);
}

TEST(VpnActiveSubscriptionTest, ExpiryIsJudgedAgainstNow) {
  // Passing the same now to every check keeps the test independent of the clock moving between
  // calls; an expiry equal to now counts as expired.
  const QDateTime now = QDateTime::currentDateTime();
  VpnActiveSubscription s;
  s.expiresAt = now.addDays(-1);
  EXPECT_TRUE(s.isExpired(now));
  s.expiresAt = now;
  EXPECT_TRUE(s.isExpired(now));
  s.expiresAt = now.addSecs(60);
  EXPECT_FALSE(s.isExpired(now));
  EXPECT_EQ(s.copyWith(77).usedBytes, 77);
}

VpnConfig config(const char* json) { return VpnConfig::fromJson(Json::parse(json)); }

// The host is trimmed, port and path keep their defaults, transport and security are lower-cased,
// and a missing flag leaves the server inactive.
TEST(VpnConfigTest, ReadsWithDefaultsAndLowerCase) {
  const VpnConfig c = config(R"({"host": " h ", "transport": "GRPC", "security": "TLS"})");
  EXPECT_EQ(c.host, "h");
  EXPECT_EQ(c.port, 443);
  EXPECT_EQ(c.path, "/");
  EXPECT_EQ(c.network, "grpc");
  EXPECT_EQ(c.security, "tls");
  EXPECT_FALSE(c.isActive);
  EXPECT_EQ(config(R"({"port": "8443"})").port, 8443);
  // Port text that is not a number falls back to 443.
  EXPECT_EQ(config(R"({"port": "abc"})").port, 443);
}

// One usability case: the configuration JSON and whether isUsable should accept it.
struct UsableCase {
  const char* json;
  bool usable;
};
void PrintTo(const UsableCase& c, std::ostream* os) { *os << c.json; }
class VpnConfigUsableTest : public ::testing::TestWithParam<UsableCase> {};
TEST_P(VpnConfigUsableTest, Decides) {
  EXPECT_EQ(config(GetParam().json).isUsable(), GetParam().usable) << GetParam().json;
}
// Flag words other than true, 1 and yes fail, as do a blank host, ports outside 1..65535, a blank
// ws path, and unknown transport or security words; an empty path is fine for grpc.
INSTANTIATE_TEST_SUITE_P(
    Cases, VpnConfigUsableTest,
    ::testing::Values(UsableCase{R"({"host":"h","is_active":true})", true},
                      UsableCase{R"({"host":"h","is_active":"YES"})", true},
                      UsableCase{R"({"host":"h","is_active":"on"})", false},
                      UsableCase{R"({"host":"h","is_active":"no"})", false},
                      UsableCase{R"({"host":" ","is_active":true})", false},
                      UsableCase{R"({"host":"h","is_active":true,"port":0})", false},
                      UsableCase{R"({"host":"h","is_active":true,"port":70000})", false},
                      UsableCase{R"({"host":"h","is_active":true,"ws_path":" "})", false},
                      UsableCase{R"({"host":"h","is_active":true,"ws_path":"","transport":"grpc"})",
                                 true},
                      UsableCase{R"({"host":"h","is_active":true,"transport":"kcp"})", false},
                      UsableCase{R"({"host":"h","is_active":true,"security":"xtls"})", false}));

VpnDevice device(const char* json) { return VpnDevice::fromJson(Json::parse(json)); }

TEST(VpnDeviceTest, BuildsTheShareLink) {
  const VpnDevice phone =
      device(R"({"deviceId":"d1","device_name":"phone","vlessUuid":"UUID","status":"active"})");
  const VpnConfig ws = config(
      R"({"host":"h","port":443,"transport":"ws","ws_path":"/ws","security":"tls","is_active":true})");
  // Query values use upper-case percent escapes, and the label's spaces and bullet are encoded as
  // %20 and UTF-8 escapes.
  EXPECT_EQ(phone.buildVlessUrl(ws),
            "vless://UUID@h:443?encryption=none&type=ws&security=tls&sni=h&host=h&path=%2Fws#"
            "Tesmir%20%E2%80%A2%20phone");

  // No name: the label falls back to the device id; a prefix replaces "Tesmir".
  const VpnDevice unnamed = device(R"({"device_id":"d-2","vless_uuid":"U","status":"active"})");
  const VpnConfig grpc = config(
      R"({"host":"h","transport":"grpc","security":"reality","remark_prefix":" My VPN ","is_active":true})");
  // A grpc link carries no path parameter, and the default port 443 fills in.
  EXPECT_EQ(unnamed.buildVlessUrl(grpc),
            "vless://U@h:443?encryption=none&type=grpc&security=reality&sni=h&host=h#"
            "My%20VPN%20%E2%80%A2%20d-2");

  // A path with blanks and non-ASCII text is encoded as a query component.
  const VpnConfig odd = config(R"({"host":"h","ws_path":"/a b/é","is_active":true})");
  EXPECT_NE(phone.buildVlessUrl(odd).find("path=%2Fa+b%2F%C3%A9#"), std::string::npos);
}

TEST(VpnDeviceTest, NoLinkForInactiveDevicesOrUnusableServers) {
  const VpnConfig ws = config(R"({"host":"h","is_active":true})");
  // An explicit false flag blocks the link even with an active status.
  EXPECT_EQ(device(R"({"deviceId":"d","vlessUuid":"U","status":"active","isActive":false})")
                .buildVlessUrl(ws),
            "");
  // A blank UUID, a blank device id, a non-active status, or a server that fails isUsable each
  // yield the empty string.
  EXPECT_EQ(device(R"({"deviceId":"d","vlessUuid":" ","status":"active"})").buildVlessUrl(ws), "");
  EXPECT_EQ(device(R"({"deviceId":" ","vlessUuid":"U","status":"active"})").buildVlessUrl(ws), "");
  EXPECT_EQ(device(R"({"deviceId":"d","vlessUuid":"U","status":"revoked"})").buildVlessUrl(ws), "");
  EXPECT_EQ(device(R"({"deviceId":"d","vlessUuid":"U","status":"active"})")
                .buildVlessUrl(config(R"({"host":"h","is_active":true,"ws_path":""})")),
            "");
}

TEST(UserSubscriptionItemTest, ReadsCountsAndUsage) {
  // Reals are truncated and an absent status stays "unknown"; 150 used of 100 clamps to full
  // usage.
  const auto item = UserSubscriptionItem::fromDocument(
      "s", Json::parse(R"({"traffic_bytes": 100.9, "used_bytes": 150})"));
  EXPECT_EQ(item.status, "unknown");
  EXPECT_EQ(item.trafficBytes, 100);
  EXPECT_DOUBLE_EQ(item.usagePercent(), 1.0);
  UserSubscriptionItem none;
  none.usedBytes = 5;
  // Zero allowed traffic gives 0 usage, whatever was used.
  EXPECT_DOUBLE_EQ(none.usagePercent(), 0.0);
  none.trafficBytes = 20;
  EXPECT_DOUBLE_EQ(none.usagePercent(), 0.25);
  // A count stored as text is rejected rather than parsed.
  EXPECT_THROW(UserSubscriptionItem::fromDocument("s", Json::parse(R"({"traffic_bytes": "100"})")),
               std::invalid_argument);
  // isActive compares the status exactly, so "Active" with a capital letter is not active.
  EXPECT_FALSE((UserSubscriptionItem{"s", "Active", 0, 0}.isActive()));
}

}  // namespace
}  // namespace tesmir
