// Small text helpers shared by the parsers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::url {

// Removes white space at both ends: ASCII white space and the Unicode spaces a copied text may
// carry (no-break space, byte-order mark, line and paragraph separators, ...).
std::string_view trim(std::string_view text);

std::string toLower(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);

// Splits at every occurrence of the separator; empty pieces are kept.
std::vector<std::string> split(std::string_view text, char separator);

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to);

bool isValidUtf8(std::string_view text);
// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

// An integer written in decimal (or hexadecimal after "0x"), with an optional sign and white
// space around it; nothing when the text does not read as one or does not fit in 64 bits.
std::optional<int64_t> parseInteger(std::string_view text);

}  // namespace corvane::url
