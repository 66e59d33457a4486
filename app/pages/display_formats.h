#pragma once

// How the subscription screens write traffic, prices, amounts and dates. The plans page writes
// Persian digits and Persian unit names; the configurations and profile pages write Latin digits
// with the short units.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tesmir::pages {

// Plans page. 150000 -> "۱۵۰٬۰۰۰" (no unit).
QString formatToman(std::int64_t toman);
// Plans page. 1536 -> "۱.۵ کیلوبایت"; below 1 -> "۰ بایت".
QString formatTraffic(std::int64_t bytes);
// Plans page: "تاریخ انقضا نامشخص", "منقضی شده" or the whole days left plus one, e.g.
// "۳۱ روز باقی‌مانده".
QString validityText(const std::optional<QDateTime>& expiresAt, const QDateTime& now);

// Configurations page. 1536 -> "1.5 KB"; below 1 -> "0 B".
QString formatBytes(std::int64_t bytes);
// Configurations page: "2026/03/07" in local time, "—" without a date.
QString formatDate(const std::optional<QDateTime>& date);
// Configurations page: a stored amount in rials shown in tomans, 1250000 -> "125٬000 تومان";
// below 1 -> "—".
QString formatRialsAsToman(std::int64_t rials);
// Configurations page: "منقضی شده", "امروز منقضی می‌شود" or e.g. "12 روز باقی‌مانده".
QString remainingTimeText(const QDateTime& expiresAt, const QDateTime& now);

// Profile page: always one decimal. 1024 -> "1.0 KB"; below 1 -> "0 B".
QString formatBytesOneDecimal(std::int64_t bytes);

// `text` as a left-to-right isolate (U+2066 ... U+2069), for a Latin number with its unit inside
// a Persian line: without it the right-to-left line shows "GB 12.0".
QString leftToRight(const QString& text);

}  // namespace tesmir::pages
