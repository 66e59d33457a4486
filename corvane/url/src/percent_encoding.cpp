/*
 * Percent decoding and encoding in two variants each. The strict decoder fails on a malformed
 * escape or on a result that is not valid UTF-8. The lenient decoder keeps malformed escapes
 * literally, can read "+" as a space, and ends with toValidUtf8. Both encoders write unsafe bytes
 * as upper-case %XX; they differ in which characters are left alone and in how they write a space.
 */
#include "percent_encoding.h"

#include "text.h"

namespace corvane::url {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAlphaNumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void appendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  // The high nibble comes first, then the low one: the byte 0x2F is written as "%2F".
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 15]);
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      result.push_back(text[i]);
      continue;
    }
    // An escape needs two more characters: for "a%2", i is 1 and 1 + 2 >= 3, so decoding fails.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For example, "%41" gives 4 * 16 + 1 = 65, which is "A".
    result.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  if (!isValidUtf8(result)) return std::nullopt;
  return result;
}

std::string percentDecodeLenient(std::string_view text, bool plus_as_space) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "+" becomes a space only when the caller asks for it; otherwise it stays a literal plus.
    if (c == '+' && plus_as_space) {
      result.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      result.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      // Malformed escapes such as "%zz", or a "%" near the end, are copied through literally.
      result.push_back(c);
    }
  }
  return toValidUtf8(result);
}

std::string encodeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (isAlphaNumeric(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else if (c == ' ') {
      // A space is written as "+" here, so "a b&c" becomes "a+b%26c".
      out.push_back('+');
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string encodeUriComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // This set also keeps ! * ' ( ) unescaped, and a space becomes %20 instead of "+".
    if (isAlphaNumeric(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
        c == '\'' || c == '(' || c == ')') {
      out.push_back(c);
    } else {
      appendEscaped(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace corvane::url
