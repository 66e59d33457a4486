#pragma once

// Numbers as the plan screens show them: digits 0-9 replaced by the Persian digits U+06F0 to
// U+06F9; prices grouped by three digits from the right with "٬" (U+066C).

#include <cstdint>
#include <string>

namespace tesmir {

// A minus sign stays as it is.
std::string toPersianDigits(std::int64_t value);
std::string toPersianDigits(const std::string& text);

// 1250000 -> "۱٬۲۵۰٬۰۰۰"
std::string formatPersianGrouped(std::int64_t value);

}  // namespace tesmir
