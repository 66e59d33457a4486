/*
 * Byte-level text helpers for the link parsers. They trim ASCII white space and a fixed set of
 * UTF-8-encoded Unicode spaces, lower-case ASCII, test prefixes, split, replace substrings, check
 * and repair UTF-8, and parse signed 64-bit integers. The white-space and sequence-length helpers
 * in the unnamed namespaces are shared by the public functions after them, and parseInteger trims
 * through trim before reading digits.
 */
#include "text.h"

#include <array>
#include <charconv>

namespace corvane::url {
namespace {

// Length of the white-space character at the start of text, or 0.
size_t leadingSpaceLength(std::string_view text) {
  // Only the first character is examined, and its full byte length (1, 2 or 3) is returned so
  // callers can strip it whole.
  if (text.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(text[0]);
  // ASCII space plus the control range 0x09 to 0x0D: tab, line feed, vertical tab, form feed and
  // carriage return.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  static constexpr std::array<std::string_view, 9> kUnicodeSpaces = {
      "\xC2\xA0",      // no-break space
      "\xC2\x85",      // next line
      "\xEF\xBB\xBF",  // byte-order mark
      "\xE1\x9A\x80",  // ogham space mark
      "\xE2\x80\xA8",  // line separator
      "\xE2\x80\xA9",  // paragraph separator
      "\xE2\x80\xAF",  // narrow no-break space
      "\xE2\x81\x9F",  // medium mathematical space
      "\xE3\x80\x80",  // ideographic space
  };
  for (std::string_view space : kUnicodeSpaces) {
    // substr clamps to the text's length, so a text shorter than the space simply compares
    // unequal.
    if (text.substr(0, space.size()) == space) return space.size();
  }
  // U+2000 to U+200A: the typographic spaces.
  if (text.size() >= 3 && c == 0xE2 && static_cast<unsigned char>(text[1]) == 0x80 &&
      static_cast<unsigned char>(text[2]) >= 0x80 && static_cast<unsigned char>(text[2]) <= 0x8A) {
    // Bytes E2 80 80 to E2 80 8A; E2 80 A8, A9 and AF were already matched by the table.
    return 3;
  }
  return 0;
}

// Length of the white-space character at the end of text, or 0.
size_t trailingSpaceLength(std::string_view text) {
  // Tries the last 1, 2 and 3 bytes and accepts a suffix only when the leading check consumes all
  // of it. For text ending in C2 A0, the one-byte suffix A0 gives 0 and the two-byte suffix gives
  // 2.
  for (size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (leadingSpaceLength(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

}  // namespace

// Strips repeatedly, so runs of mixed spaces all go; the result is a view into the caller's text,
// which must outlive it.
std::string_view trim(std::string_view text) {
  while (size_t n = leadingSpaceLength(text)) text.remove_prefix(n);
  while (size_t n = trailingSpaceLength(text)) text.remove_suffix(n);
  return text;
}

std::string toLower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    // Only ASCII letters change; bytes of multi-byte UTF-8 characters are left as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  // substr clamps, so a text shorter than the prefix compares unequal instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    // Each separator ends a piece: "a,,b" gives {"a", "", "b"}, "a," gives {"a", ""} and an empty
    // text gives one empty piece.
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  size_t start = 0;
  while (true) {
    // The search resumes after the replaced match, so inserted text is never rescanned: replacing
    // "aa" with "a" in "aaaa" gives "aa".
    size_t found = text.find(from, start);
    if (found == std::string_view::npos) break;
    result.append(text.substr(start, found - start)).append(to);
    start = found + from.size();
  }
  result.append(text.substr(start));
  return result;
}

namespace {

// Length of the valid UTF-8 sequence at index i, or 0 when the bytes there are not one.
size_t utf8SequenceLength(std::string_view text, size_t i) {
  // Callers must pass i < text.size(); the length check before the continuation reads keeps them
  // inside the text.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 are excluded because they could only start overlong two-byte forms.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid.
  if (i + length > text.size()) return 0;
  // Only the second byte has a narrowed range. For example, ED A0 80 (a surrogate) fails because
  // A0 is above 9F.
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  // Already-valid text is copied unchanged without the per-sequence rebuild.
  if (isValidUtf8(text)) return std::string(text);
  std::string result;
  result.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size();) {
    size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      // One replacement per bad byte, then the scan resumes at the next byte. The cut-off sequence
      // E2 80 therefore gives two U+FFFD, since 80 alone starts nothing.
      result.append("\xEF\xBF\xBD");
      ++i;
    } else {
      result.append(text.substr(i, length));
      i += length;
    }
  }
  return result;
}

std::optional<int64_t> parseInteger(std::string_view text) {
  // Only surrounding white space is allowed: from_chars accepts no sign or space, so "- 5" fails
  // once the sign is removed.
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // size > 2 keeps a lone "0x" in base 10, where from_chars reads 0 and stops at x, so it is
  // refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // An out-of-range value sets the error code and trailing characters leave end short; both yield
  // nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kMax = static_cast<uint64_t>(INT64_MAX);
  if (negative) {
    // The negative range reaches one further: "-9223372036854775808" reads as 2^63 and maps to
    // INT64_MIN, which negating an int64_t cannot produce.
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

}  // namespace corvane::url
