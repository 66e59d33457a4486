// The subscription screens' number, byte, amount and date formats at their boundaries.

#include "pages/display_formats.h"

#include <gtest/gtest.h>

#include <functional>

namespace tesmir::pages {
namespace {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = kKiB * 1024;
constexpr std::int64_t kGiB = kMiB * 1024;
constexpr std::int64_t kTiB = kGiB * 1024;

struct ByteCase {
  std::int64_t bytes;
  const char* expected;
};

void expectAll(const std::function<QString(std::int64_t)>& format,
               std::initializer_list<ByteCase> cases) {
  for (const ByteCase& c : cases) {
    EXPECT_EQ(format(c.bytes), QString::fromUtf8(c.expected)) << c.bytes;
  }
}

TEST(DisplayFormatsTest, TomanPricesAreGroupedInPersianDigits) {
  expectAll(formatToman,
            {{150000, "۱۵۰٬۰۰۰"}, {1000, "۱٬۰۰۰"}, {999, "۹۹۹"}, {0, "۰"}, {1250000, "۱٬۲۵۰٬۰۰۰"}});
}

TEST(DisplayFormatsTest, PlansPageTrafficInPersianWithItsUnits) {
  expectAll(formatTraffic, {{0, "۰ بایت"},
                            {-5, "۰ بایت"},
                            {1, "۱ بایت"},
                            {1023, "۱۰۲۳ بایت"},
                            {1024, "۱.۰ کیلوبایت"},
                            {1536, "۱.۵ کیلوبایت"},
                            {10 * kKiB, "۱۰ کیلوبایت"},
                            {5 * kGiB, "۵.۰ گیگابایت"},
                            {20 * kGiB, "۲۰ گیگابایت"},
                            {3 * kTiB, "۳.۰ ترابایت"},
                            {5 * kTiB * 1024, "۵۱۲۰ ترابایت"}});
}

TEST(DisplayFormatsTest, ConfigurationsPageBytesWithShortUnits) {
  expectAll(formatBytes, {{0, "0 B"},
                          {1, "1 B"},
                          {1023, "1023 B"},
                          {1536, "1.5 KB"},
                          {10 * kMiB, "10 MB"},
                          {9 * kMiB + 900 * kKiB, "9.9 MB"},
                          {2 * kTiB, "2.0 TB"},
                          {5 * kTiB * 1024, "5120 TB"}});
}

TEST(DisplayFormatsTest, ProfilePageBytesAlwaysHaveOneDecimal) {
  expectAll(
      formatBytesOneDecimal,
      {{0, "0 B"}, {1, "1.0 B"}, {1024, "1.0 KB"}, {15 * kMiB, "15.0 MB"}, {50 * kGiB, "50.0 GB"}});
}

TEST(DisplayFormatsTest, StoredRialsAreShownAsGroupedTomans) {
  EXPECT_EQ(formatRialsAsToman(1250000), QStringLiteral("125٬000 تومان"));
  EXPECT_EQ(formatRialsAsToman(1500000), QStringLiteral("150٬000 تومان"));
  EXPECT_EQ(formatRialsAsToman(9999), QStringLiteral("999 تومان"));
  EXPECT_EQ(formatRialsAsToman(0), QStringLiteral("—"));
  EXPECT_EQ(formatRialsAsToman(-10), QStringLiteral("—"));
}

TEST(DisplayFormatsTest, DatesAreWrittenYearMonthDayInLocalTime) {
  EXPECT_EQ(formatDate(std::nullopt), QStringLiteral("—"));
  const QDateTime local(QDate(2026, 3, 7), QTime(23, 30));
  EXPECT_EQ(formatDate(local), QStringLiteral("2026/03/07"));
  EXPECT_EQ(formatDate(local.toUTC()), QStringLiteral("2026/03/07"));
}

TEST(DisplayFormatsTest, ValidityOnThePlansPageCountsTheDayInProgress) {
  const QDateTime now(QDate(2026, 1, 10), QTime(12, 0));
  EXPECT_EQ(validityText(std::nullopt, now), QStringLiteral("تاریخ انقضا نامشخص"));
  EXPECT_EQ(validityText(now.addDays(30).addSecs(2 * 3600), now),
            QStringLiteral("۳۱ روز باقی‌مانده"));
  EXPECT_EQ(validityText(now.addSecs(5 * 3600), now), QStringLiteral("۱ روز باقی‌مانده"));
  EXPECT_EQ(validityText(now.addSecs(-1), now), QStringLiteral("منقضی شده"));
}

TEST(DisplayFormatsTest, RemainingTimeOnTheConfigurationsPageTruncatesDays) {
  const QDateTime now(QDate(2026, 1, 10), QTime(12, 0));
  EXPECT_EQ(remainingTimeText(now.addSecs(3 * 3600), now), QStringLiteral("امروز منقضی می‌شود"));
  EXPECT_EQ(remainingTimeText(now.addDays(12).addSecs(3600), now),
            QStringLiteral("12 روز باقی‌مانده"));
  EXPECT_EQ(remainingTimeText(now.addDays(-2), now), QStringLiteral("منقضی شده"));
}

}  // namespace
}  // namespace tesmir::pages
