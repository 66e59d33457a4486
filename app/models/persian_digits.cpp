/*
 * Turns ASCII digits into Persian digits and formats integers with a Persian thousands separator.
 * Grouping inserts separators between the ASCII digits first, then converts the whole string in
 * one pass.
 */
#include "models/persian_digits.h"

namespace tesmir {

std::string toPersianDigits(const std::string& text) {
  static const char* const kDigits[] = {"۰", "۱", "۲", "۳", "۴", "۵", "۶", "۷", "۸", "۹"};
  std::string out;
  // Each Persian digit takes two UTF-8 bytes, so twice the input size covers the worst case.
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      out += kDigits[c - '0'];
    } else {
      out += c;
    }
  }
  return out;
}

std::string toPersianDigits(std::int64_t value) { return toPersianDigits(std::to_string(value)); }

std::string formatPersianGrouped(std::int64_t value) {
  std::string digits = std::to_string(value);
  std::string sign;
  if (!digits.empty() && digits.front() == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A separator goes before a digit when the number of digits after it is a multiple of three,
    // so "1250000" gets one before index 1 and one before index 4.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += "٬";
    grouped += digits[i];
  }
  return sign + toPersianDigits(grouped);
}

}  // namespace tesmir
