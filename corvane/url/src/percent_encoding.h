// Percent-encoding of URI parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::url {

// Decodes every "%XX"; nothing when a "%" is not followed by two hex digits or the result is
// not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// Decodes every valid "%XX" (and "+" as a space when asked) and never fails: a stray "%" stays,
// and bytes that are not valid UTF-8 become U+FFFD.
std::string percentDecodeLenient(std::string_view text, bool plus_as_space);

// Query component: letters, digits and - . _ ~ stay, a space becomes "+", every other byte of
// the UTF-8 text becomes "%XX".
std::string encodeQueryComponent(std::string_view text);

// URI component: letters, digits and - _ . ! ~ * ' ( ) stay, every other byte becomes "%XX".
std::string encodeUriComponent(std::string_view text);

}  // namespace corvane::url
