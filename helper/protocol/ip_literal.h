// IP address literals as the helper accepts them: strict text forms only (dotted quad
// without leading zeros; IPv6 with "::" and an IPv4 tail, no zone, no brackets), turned
// into one canonical spelling so that equal addresses compare equal as text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesmir::helper {

struct IpAddress {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};  // IPv4 uses the first four

  // Dotted quad, or RFC 5952 text (lower case, the longest run of zero groups as "::").
  std::string ToString() const;
  bool operator==(const IpAddress&) const = default;
};

std::optional<IpAddress> ParseIpLiteral(std::string_view text);

// Loopback, unspecified ("this network" 0.0.0.0/8 and ::), multicast, link-local, the
// IPv4 broadcast address, and IPv6 forms that carry an IPv4 address (mapped, compatible).
// None of these may be a VPN server or a DNS server of the tunnel.
bool IsSpecialPurpose(const IpAddress& address);

}  // namespace tesmir::helper
