/*
 * Parses IPv4 and IPv6 address literals strictly into the bytes of an IpAddress, prints them back
 * in one canonical spelling, and classifies special-purpose addresses. ParseIpLiteral picks the
 * family by the presence of a colon. IPv6 text is split once at "::" and each side goes through
 * ParseGroups, which hands a dotted-quad tail to ParseDottedQuad, and ParseIpv6 fills in the zero
 * groups between. ToString reverses this, so parsing and then printing turns every accepted
 * spelling of one address into the same text.
 */
#include "ip_literal.h"

#include <vector>

namespace tesmir::helper {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Accepts both cases of hex digit; -1 marks a non-hex character for the caller to refuse.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four decimal parts 0..255, no sign, no leading zero (01 could be read as octal elsewhere).
std::optional<std::array<uint8_t, 4>> ParseDottedQuad(std::string_view text) {
  std::array<uint8_t, 4> bytes{};
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    int value = 0;
    // At most three digits per part are read, so value never exceeds 999. In "1.2.3.1234" the last
    // part stops at "123" and the leftover "4" fails the end check.
    while (at < text.size() && IsDigit(text[at]) && at - start < 3) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    const std::size_t digits = at - start;
    // Each part needs a digit and must fit a byte, and only "0" itself may start with zero: "01"
    // fails, "0" passes.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    bytes[part] = static_cast<uint8_t>(value);
  }
  // Trailing text such as a space or a fifth part is refused here.
  if (at != text.size()) return std::nullopt;
  return bytes;
}

// The groups of one side of "::": hexadecimal groups of 1..4 digits separated by single
// colons; the last may be a dotted quad (two groups) when `tail_allowed`.
std::optional<std::vector<uint16_t>> ParseGroups(std::string_view text, bool tail_allowed) {
  std::vector<uint16_t> groups;
  // An empty side of "::" contributes zero groups, as the empty head of "::1" does.
  if (text.empty()) return groups;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find(':', at);
    const std::string_view piece = text.substr(at, end == std::string_view::npos ? end : end - at);
    if (end == std::string_view::npos && tail_allowed && piece.find('.') != piece.npos) {
      const auto quad = ParseDottedQuad(piece);
      if (!quad) return std::nullopt;
      groups.push_back(static_cast<uint16_t>((*quad)[0] << 8 | (*quad)[1]));
      groups.push_back(static_cast<uint16_t>((*quad)[2] << 8 | (*quad)[3]));
      return groups;
    }
    // An empty piece means a stray colon, as in ":1" or "1:", and more than four digits would
    // overflow a group.
    if (piece.empty() || piece.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : piece) {
      const int digit = HexValue(c);
      if (digit < 0) return std::nullopt;
      value = value << 4 | static_cast<unsigned>(digit);
    }
    groups.push_back(static_cast<uint16_t>(value));
    if (end == std::string_view::npos) return groups;
    at = end + 1;
  }
}

std::optional<std::array<uint8_t, 16>> ParseIpv6(std::string_view text) {
  // Two characters is the shortest form ("::"). 45 is the longest valid one: six full groups with
  // their colons and a full dotted quad, 6×5 + 15.
  if (text.size() < 2 || text.size() > 45) return std::nullopt;
  const std::size_t gap = text.find("::");
  std::vector<uint16_t> groups;
  if (gap == std::string_view::npos) {
    const auto all = ParseGroups(text, true);
    if (!all || all->size() != 8) return std::nullopt;
    groups = *all;
  } else {
    // A second "::" would make the length of the zero run ambiguous, so "1::2::3" is refused.
    if (text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;
    const auto head = ParseGroups(text.substr(0, gap), false);
    const auto tail = ParseGroups(text.substr(gap + 2), true);
    // "::" stands for at least one zero group.
    if (!head || !tail || head->size() + tail->size() > 7) return std::nullopt;
    groups = *head;
    // With head 2001:db8 and tail 1, the head is padded to seven groups with five zeros before the
    // tail's one group is appended.
    groups.resize(8 - tail->size(), 0);
    groups.insert(groups.end(), tail->begin(), tail->end());
  }
  std::array<uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(groups[i] & 0xff);
  }
  return bytes;
}

}  // namespace

std::optional<IpAddress> ParseIpLiteral(std::string_view text) {
  IpAddress address;
  // Without a colon the text must be IPv4; a dotted quad with colons goes the IPv6 way and fails
  // there unless it is a valid tail.
  if (text.find(':') == std::string_view::npos) {
    const auto quad = ParseDottedQuad(text);
    if (!quad) return std::nullopt;
    std::copy(quad->begin(), quad->end(), address.bytes.begin());
    return address;
  }
  const auto bytes = ParseIpv6(text);
  if (!bytes) return std::nullopt;
  address.v6 = true;
  address.bytes = *bytes;
  return address;
}

std::string IpAddress::ToString() const {
  if (!v6) {
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
  }
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // The longest run of two or more zero groups (the first of equal ones) becomes "::".
  int best_start = -1;
  int best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison keeps the first of equal runs: "2001:db8:0:0:1:0:0:1" becomes
    // "2001:db8::1:0:0:1".
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    // Jumps past a zero run, or one step past a nonzero group.
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      text += "::";
      // Skips the compressed groups; the separator check below then adds no colon, since text
      // already ends in ':'.
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ':';
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = groups[i] >> shift & 0xf;
      // Drops leading zero digits but always writes the last one, so 0x0db8 prints as "db8" and 0
      // as "0".
      if (digit == 0 && leading && shift > 0) continue;
      leading = false;
      text += kHex[digit];
    }
  }
  return text;
}

bool IsSpecialPurpose(const IpAddress& address) {
  const auto& b = address.bytes;
  if (!address.v6) {
    return b[0] == 0 || b[0] == 127 || b[0] >= 224 || (b[0] == 169 && b[1] == 254);
  }
  bool first_ten_zero = true;
  for (int i = 0; i < 10; ++i) first_ten_zero = first_ten_zero && b[i] == 0;
  // ::/96 holds the unspecified and loopback addresses and the old IPv4-compatible form;
  // ::ffff:0:0/96 the IPv4-mapped one. Either would smuggle an IPv4 address past its check.
  if (first_ten_zero && ((b[10] == 0 && b[11] == 0) || (b[10] == 0xff && b[11] == 0xff))) {
    return true;
  }
  // ff00::/8 multicast, and fe80::/10 link-local, where the top two bits of the second byte must
  // be 10.
  return b[0] == 0xff || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

}  // namespace tesmir::helper
