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
  EXPECT_FALSE(ParseReply(FormatReply(Reply{}))->held);
}

TEST(KillSwitchRulesTest, HoldRequestsOutsideTheShapeAreRefused) {
  const std::string head = std::string(kProtocolLine) + "\nhold\n";
  const std::string server = "server 203.0.113.5\n";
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
    EXPECT_FALSE(ParseRequest(c.text, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(KillSwitchRulesTest, TheBuilderRefusesWhatTheParserRefuses) {
  // The program that has the rights builds from its own values, without the parser: the
  // builder checks them again.
  struct Case {
    const char* name;
    std::vector<std::string> servers;
    std::vector<std::string> services;
  };
  const Case cases[] = {
      {"no server", {}, {"198.51.100.7"}},
      {"a host name", {"vpn.example.com"}, {}},
      {"a prefix", {"203.0.113.0/24"}, {}},
      {"text after the address", {"203.0.113.5 } accept"}, {}},
      {"a new line", {"203.0.113.5\nflush ruleset"}, {}},
      {"a quote", {"\"lo\""}, {}},
      {"loopback service", {"203.0.113.5"}, {"::1"}},
      {"unspecified service", {"203.0.113.5"}, {"0.0.0.0"}},
      {"link-local server", {"fe80::1"}, {}},
      {"the tunnel's range", {"10.0.85.9"}, {}},
      {"named twice", {"203.0.113.5", "203.0.113.5"}, {}},
      {"17 servers", Numbered("198.51.100.", 17), {}},
      {"17 services", {"203.0.113.5"}, Numbered("198.51.100.", 17)},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(KillSwitchRuleset(c.servers, c.services, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

TEST(KillSwitchRulesTest, TheRulesetLetsThroughOnlyWhatIsNamed) {
  std::string why;
  const auto rules =
      KillSwitchRuleset({"203.0.113.5", "2001:DB8::5"}, {"198.51.100.7", "203.0.113.5"}, &why);
  ASSERT_TRUE(rules) << why;
  // Replaces any earlier hold in the same transaction, in its own table.
  EXPECT_EQ(rules->rfind("table inet tesmir_killswitch\ndelete table inet tesmir_killswitch\n", 0),
            0u);
  EXPECT_NE(rules->find("policy drop;"), std::string::npos);
  EXPECT_NE(rules->find("oifname \"lo\" accept"), std::string::npos);
  EXPECT_NE(rules->find("oifname \"corvane_tun\" accept"), std::string::npos);
  // Canonical forms, each address once (a service on the server's own address).
  EXPECT_NE(rules->find("ip daddr { 203.0.113.5, 198.51.100.7 } accept"), std::string::npos);
  EXPECT_NE(rules->find("ip6 daddr { 2001:db8::5 } accept"), std::string::npos);
  // No IPv6 rule of named addresses when none is named.
  const auto v4_only = KillSwitchRuleset({"203.0.113.5"}, {}, &why);
  ASSERT_TRUE(v4_only);
  EXPECT_EQ(v4_only->find("ip6 daddr { 2"), std::string::npos);
  EXPECT_EQ(KillSwitchRemoval(),
            "table inet tesmir_killswitch\ndelete table inet tesmir_killswitch\n");
}

}  // namespace
}  // namespace tesmir::helper
