#include "kill_switch_rules.h"

#include <algorithm>

#include "helper_protocol.h"
#include "ip_literal.h"

namespace tesmir::helper {
namespace {

// Addresses that never leave the local network.
constexpr std::string_view kLocalIPv4 =
    "10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16, 224.0.0.0/4, 255.255.255.255";
constexpr std::string_view kLocalIPv6 = "fc00::/7, fe80::/10, ff00::/8";

// "table X" first makes the deletion harmless when there is no such table yet; the whole
// script is one transaction, so the old hold stands until the new one does.
std::string Preamble() {
  const std::string table = "inet " + std::string(kKillSwitchTable);
  return "table " + table + "\ndelete table " + table + "\n";
}

bool Checked(const std::vector<std::string>& values, std::string_view what, std::size_t cap,
             std::vector<std::string>* list, std::string* why) {
  if (values.size() > cap) {
    if (why) *why = "more than " + std::to_string(cap) + " of " + std::string(what);
    return false;
  }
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

std::string DestinationRule(std::string_view family, const std::vector<std::string>& addresses) {
  if (addresses.empty()) return {};
  std::string rule = "\t\t" + std::string(family) + " daddr { ";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) rule += ", ";
    rule += addresses[i];
  }
  return rule + " } accept\n";
}

}  // namespace

std::optional<std::string> KillSwitchRuleset(const std::vector<std::string>& servers,
                                             const std::vector<std::string>& services,
                                             std::string* why) {
  std::vector<std::string> allowed;
  if (!Checked(servers, "server", kMaxServerAddresses, &allowed, why) ||
      !Checked(services, "service", kMaxServiceAddresses, &allowed, why)) {
    return std::nullopt;
  }
  if (servers.empty()) {
    if (why) *why = "no server address";
    return std::nullopt;
  }
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
  for (const auto& address : allowed) {
    (ParseIpLiteral(address)->v6 ? ipv6 : ipv4).push_back(address);
  }
  std::string script = Preamble();
  script += "table inet " + std::string(kKillSwitchTable) + " {\n";
  script += "\tchain output {\n";
  script += "\t\ttype filter hook output priority filter; policy drop;\n";
  script += "\t\toifname \"lo\" accept\n";
  script += "\t\toifname \"" + std::string(kTunnelDevice) + "\" accept\n";
  script += "\t\tip daddr { " + std::string(kLocalIPv4) + " } accept\n";
  script += "\t\tip6 daddr { " + std::string(kLocalIPv6) + " } accept\n";
  script += DestinationRule("ip", ipv4);
  script += DestinationRule("ip6", ipv6);
  script += "\t}\n}\n";
  return script;
}

std::string KillSwitchRemoval() { return Preamble(); }

}  // namespace tesmir::helper
