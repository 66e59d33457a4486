/*
 * Implements the lenient readers. Each reader handles native JSON types directly; anything else is
 * turned into text by textForm, then trimmed and parsed, so strings, numbers and booleans follow
 * one set of rules. Integer readers go through parseDecimal or fromReal, which give nothing rather
 * than an out-of-range value. readInt, readText and readFlag turn nothing into 0, "" and false.
 */
#include "models/lenient_json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tesmir::lenient {

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Non-finite reals give nothing. Finite ones are truncated or rounded half away from zero by the
// rule, so 2.9 truncates to 2 and -2.5 rounds to -3.
std::optional<std::int64_t> fromReal(double value, Rounding rounding) {
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = rounding == Rounding::kTruncate ? std::trunc(value) : std::round(value);
  // Values outside the 64-bit range cannot be represented; treat them as unreadable.
  if (whole < -9.2e18 || whole > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

}  // namespace

const Json& firstPresent(const Json& object, std::initializer_list<std::string_view> keys) {
  // The null is static so the returned reference stays valid after return when no key matches or
  // the input is not an object.
  static const Json kNull;
  if (!object.is_object()) return kNull;
  for (std::string_view key : keys) {
    auto it = object.find(std::string(key));
    // A key present with null is skipped like a missing one, so {"a": null, "b": 2} with keys a
    // and b gives 2.
    if (it != object.end() && !it->is_null()) return *it;
  }
  return kNull;
}

std::optional<std::string> textOf(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return textForm(*it);
}

std::string textForm(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "null";
  if (value.is_number_float()) {
    // Whole reals keep their ".0" so that they read as reals, as the backend writes them.
    const double real = value.get<double>();
    // Reals of magnitude 1e15 or more, and fractional ones, fall through to dump, so 2.5 gives
    // "2.5".
    if (std::isfinite(real) && real == std::trunc(real) && std::fabs(real) < 1e15) {
      return std::to_string(static_cast<std::int64_t>(real)) + ".0";
    }
  }
  // The replace handler substitutes invalid UTF-8 in strings instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::string toLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string toUpper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

std::string readText(const Json& value) {
  if (value.is_null()) return "";
  return trim(textForm(value));
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
  const std::string trimmed = trim(text);
  std::string_view digits = trimmed;
  // One leading plus is dropped because from_chars accepts a minus sign but not a plus. A second
  // plus, as in "++5", is refused by the next check.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  std::int64_t result = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  // A partial parse such as "2.9", which stops at the dot, gives nothing, and so does an
  // out-of-range value such as twenty nines.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return result;
}

std::optional<std::int64_t> readOptionalInt(const Json& value, IntRule rule) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_integer()) {
    // Unsigned values above the int64 maximum would not survive the conversion, so they give
    // nothing.
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) return fromReal(value.get<double>(), rule.rounding);
  // Strings and booleans are parsed from their text. For example, true becomes "true", which does
  // not parse, so it gives nothing.
  std::string text = textForm(value);
  if (rule.stripCommas) std::erase(text, ',');
  return parseDecimal(text);
}

std::int64_t readInt(const Json& value, IntRule rule) {
  return readOptionalInt(value, rule).value_or(0);
}

bool readFlag(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_null()) return false;
  const std::string text = toLower(trim(textForm(value)));
  // A number 1 reads as "1" and is true, while 2, "no" and "on" are false.
  return text == "true" || text == "1" || text == "yes";
}

std::optional<QDateTime> readDate(const Json& value) {
  if (value.is_null()) return std::nullopt;
  QString text = QString::fromStdString(trim(textForm(value)));
  if (text.isEmpty()) return std::nullopt;
  // "2024-05-01 10:00:00" is accepted as well as the "T" form.
  if (text.size() > 10 && text[10] == u' ') text[10] = u'T';
  QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
  // If the millisecond form does not read the text, the plain ISO form is tried; only when both
  // fail is the date nothing.
  if (!date.isValid()) date = QDateTime::fromString(text, Qt::ISODate);
  if (!date.isValid()) return std::nullopt;
  return date;
}

std::string dateText(const std::optional<QDateTime>& date) {
  if (!date) return "null";
  return date->toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace tesmir::lenient
