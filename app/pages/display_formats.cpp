#include "pages/display_formats.h"

#include <array>
#include <cmath>

#include "models/persian_digits.h"

namespace tesmir::pages {

namespace {

enum class Decimals { kBelowTenWhenDivided, kAlwaysOne };

// Divides by 1024 while the value is at least 1024, at most four times; `units` names the five
// steps from bytes to terabytes.
QString scaledBytes(std::int64_t bytes, const std::array<const char*, 5>& units,
                    Decimals decimals) {
  double value = static_cast<double>(bytes);
  int divisions = 0;
  while (value >= 1024 && divisions < 4) {
    value /= 1024;
    ++divisions;
  }
  const bool oneDecimal = decimals == Decimals::kAlwaysOne || (value < 10 && divisions > 0);
  return QString::number(value, 'f', oneDecimal ? 1 : 0) + QLatin1Char(' ') +
         QString::fromUtf8(units[static_cast<std::size_t>(divisions)]);
}

QString persian(const QString& text) {
  return QString::fromStdString(toPersianDigits(text.toStdString()));
}

// A non-negative number in Latin digits, grouped by three from the right with "٬".
QString groupedLatin(std::int64_t value) {
  const QString digits = QString::number(value);
  QString grouped;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += QStringLiteral("٬");
    grouped += digits[i];
  }
  return grouped;
}

// Whole days from now to then, truncated toward zero.
qint64 wholeDaysBetween(const QDateTime& now, const QDateTime& then) {
  constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;
  return now.msecsTo(then) / kMsPerDay;
}

}  // namespace

QString formatToman(std::int64_t toman) {
  return QString::fromStdString(formatPersianGrouped(toman));
}

QString formatTraffic(std::int64_t bytes) {
  if (bytes < 1) return QStringLiteral("۰ بایت");
  static constexpr std::array<const char*, 5> kUnits = {"بایت", "کیلوبایت", "مگابایت", "گیگابایت",
                                                        "ترابایت"};
  return persian(scaledBytes(bytes, kUnits, Decimals::kBelowTenWhenDivided));
}

QString validityText(const std::optional<QDateTime>& expiresAt, const QDateTime& now) {
  if (!expiresAt) return QStringLiteral("تاریخ انقضا نامشخص");
  if (*expiresAt < now) return QStringLiteral("منقضی شده");
  return persian(QString::number(wholeDaysBetween(now, *expiresAt) + 1)) +
         QStringLiteral(" روز باقی‌مانده");
}

QString formatBytes(std::int64_t bytes) {
  if (bytes < 1) return QStringLiteral("0 B");
  static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
  return scaledBytes(bytes, kUnits, Decimals::kBelowTenWhenDivided);
}

QString formatDate(const std::optional<QDateTime>& date) {
  if (!date) return QStringLiteral("—");
  return date->toLocalTime().toString(QStringLiteral("yyyy/MM/dd"));
}

QString formatRialsAsToman(std::int64_t rials) {
  if (rials < 1) return QStringLiteral("—");
  return groupedLatin(rials / 10) + QStringLiteral(" تومان");
}

QString remainingTimeText(const QDateTime& expiresAt, const QDateTime& now) {
  if (expiresAt < now) return QStringLiteral("منقضی شده");
  const qint64 days = wholeDaysBetween(now, expiresAt);
  if (days == 0) return QStringLiteral("امروز منقضی می‌شود");
  return QString::number(days) + QStringLiteral(" روز باقی‌مانده");
}

QString formatBytesOneDecimal(std::int64_t bytes) {
  if (bytes < 1) return QStringLiteral("0 B");
  static constexpr std::array<const char*, 5> kUnits = {"B", "KB", "MB", "GB", "TB"};
  return scaledBytes(bytes, kUnits, Decimals::kAlwaysOne);
}

QString leftToRight(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

}  // namespace tesmir::pages
