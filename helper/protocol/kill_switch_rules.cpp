/*
 * Builds the nftables script for the kill switch's hold and the script that lifts it.
 * CheckKillSwitchLists validates and canonicalizes the server, service and local-network lists and
 * merges duplicates. KillSwitchRuleset turns the checked lists into one output chain whose default
 * policy drops, with accept and drop rules placed so that their order decides what passes. Both
 * scripts start with Preamble, so either one replaces whatever hold stood before.
 */
#include "kill_switch_rules.h"

#include <algorithm>
#include <charconv>

#include "helper_protocol.h"
#include "ip_literal.h"

namespace tesmir::helper {
namespace {

// The shortest prefixes taken for a local network: anything wider is no local network.
constexpr int kShortestIpv4Prefix = 8;
constexpr int kShortestIpv6Prefix = 32;

// "table X" first makes the deletion harmless when there is no such table yet; the whole
// script is one transaction, so the old hold stands until the new one does.
std::string Preamble() {
  const std::string table = "inet " + std::string(kKillSwitchTable);
  return "table " + table + "\ndelete table " + table + "\n";
}

// Returns false so a caller can write return Fail(...); why may be null.
bool Fail(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

// Appends the checked literals of `values` to `list`, each once.
bool AddAddresses(const std::vector<std::string>& values, std::string_view what, std::size_t cap,
                  std::vector<std::string>* list, std::string* why) {
  // The cap applies to the raw count, before duplicates are merged.
  if (values.size() > cap) {
    return Fail(why, "more than " + std::to_string(cap) + " of " + std::string(what));
  }
  // Each list is first checked only against its own entries, so a service that repeats a server is
  // not caught there; the loop below merges it instead.
  std::vector<std::string> own;
  for (const auto& value : values) {
    if (!AddCheckedAddress(value, what, &own, why)) return false;
  }
  for (auto& value : own) {
    // A service may live on the VPN server's own address.
    if (std::find(list->begin(), list->end(), value) == list->end()) list->push_back(value);
  }
  return true;
}

// "ADDRESS/LENGTH" with the host bits cleared, or nullopt.
std::optional<std::string> LocalNetwork(const std::string& text, std::string* why) {
  const std::size_t slash = text.find('/');
  const auto address = ParseIpLiteral(std::string_view(text).substr(0, slash));
  // With no slash, substr(0, npos) takes the whole text as the address and digits stay empty,
  // which the check below refuses.
  const std::string_view digits =
      slash == std::string::npos ? std::string_view() : std::string_view(text).substr(slash + 1);
  int length = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // from_chars must consume every digit, and a length such as "024" is refused for its leading
  // zero.
  if (!address || digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      (digits.size() > 1 && digits.front() == '0')) {
    Fail(why, "a local network is not an address and a prefix length");
    return std::nullopt;
  }
  const int bits = address->v6 ? 128 : 32;
  if (length < (address->v6 ? kShortestIpv6Prefix : kShortestIpv4Prefix) || length > bits) {
    Fail(why, "local network " + text + " is wider than a local network or no prefix");
    return std::nullopt;
  }
  IpAddress network = *address;
  for (int bit = length; bit < bits; ++bit) network.bytes[bit / 8] &= ~(0x80 >> (bit % 8));
  if (IsSpecialPurpose(network)) {
    Fail(why, "local network " + text + " is a special-purpose range");
    return std::nullopt;
  }
  return network.ToString() + "/" + std::to_string(length);
}

std::string Family(const std::string& address) {
  return address.find(':') == std::string::npos ? "ip" : "ip6";
}

}  // namespace

std::optional<KillSwitchLists> CheckKillSwitchLists(const std::vector<std::string>& servers,
                                                    const std::vector<std::string>& services,
                                                    const std::vector<std::string>& local_networks,
                                                    std::string* why) {
  // Servers and services share one address list, with servers first.
  KillSwitchLists lists;
  if (!AddAddresses(servers, "server", kMaxServerAddresses, &lists.addresses, why) ||
      !AddAddresses(services, "service", kMaxServiceAddresses, &lists.addresses, why)) {
    return std::nullopt;
  }
  // This check comes after the address lists, so a bad address is reported before an empty server
  // list.
  if (servers.empty()) {
    Fail(why, "no server address");
    return std::nullopt;
  }
  if (local_networks.size() > kMaxLocalNetworks) {
    Fail(why, "more than " + std::to_string(kMaxLocalNetworks) + " local networks");
    return std::nullopt;
  }
  for (const auto& text : local_networks) {
    const auto network = LocalNetwork(text, why);
    if (!network) return std::nullopt;
    if (std::find(lists.local_networks.begin(), lists.local_networks.end(), *network) ==
        lists.local_networks.end()) {
      lists.local_networks.push_back(*network);
    }
  }
  return lists;
}

std::optional<std::string> KillSwitchRuleset(const std::vector<std::string>& servers,
                                             const std::vector<std::string>& services,
                                             const std::vector<std::string>& local_networks,
                                             std::string* why) {
  const auto lists = CheckKillSwitchLists(servers, services, local_networks, why);
  if (!lists) return std::nullopt;
  std::string chain;
  const auto rule = [&chain](const std::string& text) { chain += "\t\t" + text + "\n"; };
  // Only outgoing packets are filtered, and any packet no rule below accepts is dropped.
  rule("type filter hook output priority filter; policy drop;");
  rule("oifname \"lo\" accept");
  rule("oifname \"" + std::string(kTunnelDevice) + "\" accept");
  // One rule per address or network: an anonymous set refuses overlapping intervals.
  for (const auto& address : lists->addresses) {
    rule(Family(address) + " daddr " + address + " accept");
  }
  // Rules match in order. This drop sits after the server and service accepts and before the
  // link-local, multicast and local-network ones, so DNS to a listed address passes while DNS to
  // those does not.
  rule("meta l4proto { tcp, udp } th dport 53 drop");
  // DHCP client-to-server traffic, then its DHCPv6 counterpart, so the machine can keep its lease
  // while held.
  rule("udp sport 68 udp dport 67 accept");
  rule("udp sport 546 udp dport 547 accept");
  rule("ip daddr { 169.254.0.0/16, 224.0.0.0/4, 255.255.255.255 } accept");
  rule("ip6 daddr { fe80::/10, ff00::/8 } accept");
  for (const auto& network : lists->local_networks) {
    rule(Family(network) + " daddr " + network + " accept");
  }
  return Preamble() + "table inet " + std::string(kKillSwitchTable) + " {\n\tchain output {\n" +
         chain + "\t}\n}\n";
}

// Creating and then deleting the table works whether or not a hold stands, so removal can be
// repeated.
std::string KillSwitchRemoval() { return Preamble(); }

}  // namespace tesmir::helper
