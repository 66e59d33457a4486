/*
 * Tests the helper protocol's hold and release messages and the nft ruleset builder. One test
 * round-trips requests and replies through the format and parse functions. Two feed malformed
 * values to ParseRequest and to KillSwitchRuleset and require a refusal with a reason. The last
 * checks an accepted ruleset line by line: duplicates collapse, host bits are cleared, and the DNS
 * drop comes before the local network's accept.
 */
#include "kill_switch_rules.h"

#include <gtest/gtest.h>

#include "helper_protocol.h"

namespace tesmir::helper {
namespace {

std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> list;
  for (int i = 1; i <= count; ++i) list.push_back(prefix + std::to_string(i));
  return list;
}

TEST(KillSwitchRulesTest, HoldRequestRoundTripsInCanonicalForm) {
  // The uppercase IPv6 server comes back as 2001:db8::5, so the parser hands on the canonical
  // lowercase form rather than the text it was given.
  const auto request = ParseRequest(
      FormatRequest(HoldRequest({"203.0.113.5", "2001:DB8::5"}, {"198.51.100.7"})), nullptr);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind, RequestKind::kHold);
  EXPECT_EQ(request->servers, (std::vector<std::string>{"203.0.113.5", "2001:db8::5"}));
  EXPECT_EQ(request->services, (std::vector<std::string>{"198.51.100.7"}));

  Request release;
  release.kind = RequestKind::kRelease;
  const auto parsed = ParseRequest(FormatRequest(release), nullptr);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, RequestKind::kRelease);

  Reply held;
  held.held = true;
  EXPECT_TRUE(ParseReply(FormatReply(held))->held);
  // A default-constructed Reply reads back with held false.
  EXPECT_FALSE(ParseReply(FormatReply(Reply{}))->held);
}

TEST(KillSwitchRulesTest, HoldRequestsOutsideTheShapeAreRefused) {
  const std::string head = std::string(kProtocolLine) + "\nhold\n";
  const std::string server = "server 203.0.113.5\n";
  // One valid server comes first, so the only fault left in this text is the seventeenth service.
  std::string seventeen_services = server;
  for (const auto& address : Numbered("198.51.100.", 17))
    seventeen_services += "service " + address + "\n";
  std::string seventeen_servers;
  for (const auto& address : Numbered("198.51.100.", 17))
    seventeen_servers += "server " + address + "\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // Each case breaks one rule: no server, a name or prefix instead of a literal, an unspecified,
  // loopback, multicast or tunnel-range address, a duplicate, a field the protocol does not know,
  // text after a value, a list of 17, or any field on a release.
  const Case cases[] = {
      {"no server", head},
      {"only a service", head + "service 198.51.100.7\n"},
      {"a host name", head + "server vpn.example.com\n"},
      {"a prefix", head + "server 0.0.0.0/0\n"},
      {"a service prefix", head + server + "service 10.0.0.0/8\n"},
      {"unspecified", head + "server 0.0.0.0\n"},
      {"loopback service", head + server + "service 127.0.0.1\n"},
      {"multicast service", head + server + "service ff02::1\n"},
      {"the tunnel's range", head + server + "service 10.0.85.1\n"},
      {"named twice", head + server + server},
      {"a rule of its own", head + server + "rule accept\n"},
      {"a device of its own", head + server + "device eth0\n"},
      {"a table of its own", head + server + "table inet filter\n"},
      {"an nft statement in a value", head + "server 203.0.113.5 } accept\n"},
      {"17 services", head + seventeen_services},
      {"17 servers", head + seventeen_servers},
      {"fields on release", std::string(kProtocolLine) + "\nrelease\n" + server},
  };
  for (const auto& c : cases) {
    std::string why;
    // A refusal must also fill why, because Answer sends that line back to the client as the
    // reply's message.
    EXPECT_FALSE(ParseRequest(c.text, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(KillSwitchRulesTest, TheBuilderRefusesWhatIsNotOfTheShape) {
  // The program that has the rights builds from its own values, without the parser, and the
  // local networks come from the system: the builder checks them all again.
  const std::vector<std::string> server{"203.0.113.5"};
  struct Case {
    const char* name;
    std::vector<std::string> servers;
    std::vector<std::string> services;
    std::vector<std::string> local_networks;
  };
  std::vector<std::string> seventeen_networks;
  for (int i = 1; i <= 17; ++i) seventeen_networks.push_back("10." + std::to_string(i) + ".0.0/16");
  // The local-network cases test the prefix grammar. /7 and /31 are one bit short of the /8 and
  // /32 minimums, "024" and "+24" are refused spellings of 24, /33 is past IPv4's 32 bits, and a
  // bare address has no length.
  const Case cases[] = {
      {"no server", {}, {"198.51.100.7"}, {}},
      {"a host name", {"vpn.example.com"}, {}, {}},
      {"a prefix as a server", {"203.0.113.0/24"}, {}, {}},
      {"text after the address", {"203.0.113.5 accept"}, {}, {}},
      {"a new line", {"203.0.113.5\nflush ruleset"}, {}, {}},
      {"a quote", {"\"lo\""}, {}, {}},
      {"loopback service", server, {"::1"}, {}},
      {"unspecified service", server, {"0.0.0.0"}, {}},
      {"link-local server", {"fe80::1"}, {}, {}},
      {"the tunnel's range", {"10.0.85.9"}, {}, {}},
      {"named twice", {"203.0.113.5", "203.0.113.5"}, {}, {}},
      {"17 servers", Numbered("198.51.100.", 17), {}, {}},
      {"17 services", server, Numbered("198.51.100.", 17), {}},
      {"the whole IPv4 space as local", server, {}, {"0.0.0.0/0"}},
      {"a /7 as local", server, {}, {"10.0.0.0/7"}},
      {"the whole IPv6 space as local", server, {}, {"::/0"}},
      {"a /31 of IPv6 as local", server, {}, {"fd00::/31"}},
      {"a local network without a length", server, {}, {"10.200.0.2"}},
      {"a length with a leading zero", server, {}, {"10.200.0.2/024"}},
      {"a length past the address", server, {}, {"10.200.0.2/33"}},
      {"a signed length", server, {}, {"10.200.0.2/+24"}},
      {"loopback as local", server, {}, {"127.0.0.0/8"}},
      {"multicast as local", server, {}, {"224.0.0.0/8"}},
      {"a statement after a network", server, {}, {"10.200.0.0/24 accept"}},
      {"17 local networks", server, {}, seventeen_networks},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(KillSwitchRuleset(c.servers, c.services, c.local_networks, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(KillSwitchRulesTest, TheRulesetLetsThroughOnlyWhatIsNamed) {
  std::string why;
  const auto rules =
      KillSwitchRuleset({"203.0.113.5", "2001:DB8::5"}, {"198.51.100.7", "203.0.113.5"},
                        {"10.200.0.2/24", "fd00:200::2/64", "10.200.0.9/24"}, &why);
  ASSERT_TRUE(rules) << why;
  // Replaces any earlier hold in the same transaction, in its own table.
  EXPECT_EQ(rules->rfind("table inet tesmir_killswitch\ndelete table inet tesmir_killswitch\n", 0),
            0u);
  // Looks a rule up as a whole line at the chain's two-tab indent, so a value that is only part of
  // a longer rule does not match; the returned position also orders rules in the DNS check.
  const auto at = [&](const std::string& rule) { return rules->find("\t\t" + rule + "\n"); };
  for (const char* rule :
       {"type filter hook output priority filter; policy drop;", "oifname \"lo\" accept",
        "oifname \"corvane_tun\" accept", "ip daddr 203.0.113.5 accept",
        "ip6 daddr 2001:db8::5 accept", "ip daddr 198.51.100.7 accept",
        "ip daddr 10.200.0.0/24 accept", "ip6 daddr fd00:200::/64 accept"}) {
    EXPECT_NE(at(rule), std::string::npos) << rule;
  }
  // Each address and network once (a service on the server's own address, two addresses of
  // one network).
  const auto count = [&](const std::string& text) {
    int n = 0;
    for (auto i = rules->find(text); i != std::string::npos; i = rules->find(text, i + 1)) ++n;
    return n;
  };
  // Appears once, although it is named both as a server and as a service.
  EXPECT_EQ(count("203.0.113.5"), 1);
  EXPECT_EQ(count("10.200.0.0/24"), 1);
  // DNS outside the tunnel goes nowhere, not even to the local network's resolver.
  EXPECT_LT(at("meta l4proto { tcp, udp } th dport 53 drop"), at("ip daddr 10.200.0.0/24 accept"));
  // Removal is exactly the ruleset's first two lines: declaring the table before deleting it lets
  // the delete succeed whether or not a hold is in place.
  EXPECT_EQ(KillSwitchRemoval(),
            "table inet tesmir_killswitch\ndelete table inet tesmir_killswitch\n");
}

}  // namespace
}  // namespace tesmir::helper
