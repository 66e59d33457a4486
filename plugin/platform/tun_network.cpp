// Checks shared by the tunnel-mode network code of every platform.
#include "tun_network.h"

#include <cctype>

namespace corvane::platform {

// Reads up to four parts, each 1..3 digits of at most 255, split by single dots. The loop runs
// while i <= size, so an empty text or one ending in a dot gets one more pass that finds no digits
// and fails: "1.2.3." fails that way.
bool IsDottedQuad(const std::string& text) {
  int parts = 0;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t digits = 0;
    int value = 0;
    // Reading stops at a fourth digit, so "1234" gives digits 4 and is refused before value can
    // grow large.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && digits < 4) {
      value = value * 10 + (text[i] - '0');
      ++digits;
      ++i;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (i == text.size()) break;
    // A fifth part is refused here: in "1.2.3.4.5", parts is 4 at the fourth dot.
    if (text[i] != '.' || parts == 4) return false;
    ++i;
  }
  return parts == 4;
}

// Checks only the shape: 2..45 characters of hex digits, dots and colons, with 2..7 colons. Group
// lengths and "::" are not checked.
bool IsIpv6Address(const std::string& text) {
  if (text.size() < 2 || text.size() > 45) return false;
  int colons = 0;
  for (const char c : text) {
    if (c == ':') {
      ++colons;
    } else if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.') {
      return false;
    }
  }
  return colons >= 2 && colons <= 7;
}

bool IsIpAddress(const std::string& text) { return IsDottedQuad(text) || IsIpv6Address(text); }

bool IsSafeDeviceName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name.front() == '-') return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes up to 0x20 cover space and the control characters, so "Ethernet 2" and "tun\n0" are
    // refused.
    if (u <= 0x20 || u == 0x7f || c == '"' || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace corvane::platform
