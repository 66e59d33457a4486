// The kill switch's ruleset (Linux nftables), built here and nowhere else: the helper and a
// program that has the rights itself apply the same text. Only values that pass the checks
// below go into it; everything else in it is fixed. Windows builds its filter rules from the
// same checked lists (KillSwitchLists).
//
// One table of its own, `inet tesmir_killswitch`, with one output chain that drops every
// packet but those to loopback, through the tunnel's device, to the addresses named (the VPN
// server's and the services': the backend's API host, the payment gateway's host), DHCP, and
// the local network: the networks of this machine's own addresses, link-local, multicast and
// broadcast addresses. DNS outside the tunnel is dropped even on the local network (the
// router's resolver would pass every name on). nftables keeps nothing across a restart: the
// hold ends with the machine.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmir::helper {

inline constexpr std::string_view kKillSwitchTable = "tesmir_killswitch";
inline constexpr std::size_t kMaxLocalNetworks = 16;

// What the hold lets through beside loopback, the tunnel's device, DHCP and the fixed local
// ranges (link-local, multicast, broadcast): each value checked, in canonical form, once.
struct KillSwitchLists {
  std::vector<std::string> addresses;       // the servers', then the services' (IP literals)
  std::vector<std::string> local_networks;  // "ADDRESS/LENGTH", host bits cleared
};

// The checks of KillSwitchRuleset below, and the lists they let through.
std::optional<KillSwitchLists> CheckKillSwitchLists(const std::vector<std::string>& servers,
                                                    const std::vector<std::string>& services,
                                                    const std::vector<std::string>& local_networks,
                                                    std::string* why);

// The nft script that puts the hold in place, or replaces the one in place, in one transaction.
// `servers` and `services` are IP literals under the protocol's rules; `local_networks` are
// "ADDRESS/LENGTH" prefixes of this machine's own networks (at least /8 for IPv4 and /32 for
// IPv6, host bits ignored). nullopt with one line in `why` when a value fails its check, a
// list is over its cap, or no server is named.
std::optional<std::string> KillSwitchRuleset(const std::vector<std::string>& servers,
                                             const std::vector<std::string>& services,
                                             const std::vector<std::string>& local_networks,
                                             std::string* why);

// The nft script that ends the hold; harmless when there is none.
std::string KillSwitchRemoval();

}  // namespace tesmir::helper
