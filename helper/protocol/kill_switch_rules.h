// The kill switch's ruleset (Linux nftables), built here and nowhere else: the helper and a
// program that has the rights itself apply the same text. Only addresses that pass the
// protocol's checks go into it; everything else in it is fixed.
//
// One table of its own, `inet tesmir_killswitch`, with one output chain that drops every
// packet but those to loopback, through the tunnel's device, to the local networks (private,
// link-local, multicast and broadcast addresses: DHCP, the router, the printer) and to the
// addresses named: the VPN server's and the services' (the backend's API host, the payment
// gateway's host). nftables keeps nothing across a restart: the hold ends with the machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmir::helper {

inline constexpr std::string_view kKillSwitchTable = "tesmir_killswitch";

// The nft script that puts the hold in place, or replaces the one in place, in one transaction;
// nullopt with one line in `why` when an address is not a literal a tunnel may name, when a
// list is over its cap, or when no server is named.
std::optional<std::string> KillSwitchRuleset(const std::vector<std::string>& servers,
                                             const std::vector<std::string>& services,
                                             std::string* why);

// The nft script that ends the hold; harmless when there is none.
std::string KillSwitchRemoval();

}  // namespace tesmir::helper
