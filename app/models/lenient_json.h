#pragma once

// Lenient readers for backend records. The backend and its server functions are not strict about
// how they spell keys or write values: a count may arrive as 5, 5.0 or "5", a flag as true, 1 or
// "yes". Every record reads its fields through these helpers so that the rules live in one place.

#include <QDateTime>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "models/json.h"

namespace tesmir::lenient {

// The value of the first key that is present with a non-null value, or null.
const Json& firstPresent(const Json& object, std::initializer_list<std::string_view> keys);

// The text form of a value: a string as it is, null as "null", anything else as compact JSON.
std::string textForm(const Json& value);

std::string trim(std::string_view text);
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// The text form of an object's entry; nothing when the value is not an object or the entry is
// missing or null.
std::optional<std::string> textOf(const Json& object, const char* key);

// Text rule: absent (null) gives "", anything else its text form, trimmed.
std::string readText(const Json& value);

// How a real number becomes an integer.
enum class Rounding { kTruncate, kHalfAwayFromZero };

struct IntRule {
  Rounding rounding = Rounding::kTruncate;
  bool stripCommas = false;  // "1,234,567" reads 1234567
};

// A decimal integer with an optional sign, nothing else; surrounding blanks are ignored.
std::optional<std::int64_t> parseDecimal(std::string_view text);

// An integer as is, a real number rounded by the rule, anything else parsed from its text form.
// Null, and text that does not parse, give nothing.
std::optional<std::int64_t> readOptionalInt(const Json& value, IntRule rule = {});

// As readOptionalInt, with 0 for nothing.
std::int64_t readInt(const Json& value, IntRule rule = {});

// A boolean as is; otherwise true exactly when the trimmed, lower-cased text form is "true", "1"
// or "yes". Null is false.
bool readFlag(const Json& value);

// An ISO-8601 date and time from the trimmed text form; nothing for null, "" or unparseable text.
std::optional<QDateTime> readDate(const Json& value);

// The ISO-8601 text of a date, or "null" for none (used in the records' text forms).
std::string dateText(const std::optional<QDateTime>& date);

}  // namespace tesmir::lenient
