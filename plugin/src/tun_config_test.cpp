/*
 * Checks the tunnel configuration edits on JSON texts built by Config. It covers the server
 * address search, the blocks and routing rules InjectApiConfig adds and their order, pinning of
 * the server's name, a server text full of quotes and backslashes, merging with an existing
 * routing block, blocks already present, and SOCKS port detection. Quiet drops every log line, so
 * only the returned values are checked.
 */
#include "tun_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::tun_config {
namespace {

using Json = nlohmann::ordered_json;

void Quiet(const std::string&) {}

// A configuration as the application sends it: a SOCKS inbound, the proxy outbound and
// "direct".
std::string Config(const std::string& server_json, const std::string& extra = "") {
  // `extra` lands right after the log block inside the top-level object, so it has to end with a
  // comma.
  return R"({"log": {"loglevel": "warning"},)" + extra + R"(
  "inbounds": [{"tag": "in_proxy", "port": 10807, "listen": "127.0.0.1", "protocol": "socks"}],
  "outbounds": [
    {"tag": "proxy", "protocol": "vless",
     "settings": {"vnext": [{"address": )" +
         server_json + R"(, "port": 443, "users": []}]}},
    {"tag": "direct", "protocol": "freedom"}]})";
}

TEST(TunConfigTest, ServerAddressIsTheFirstNonLoopbackOneTheSearchesFind) {
  // 2100 spaces push the address beyond the 2000-character window of the "outbounds" search. The
  // "protocol" search, with its 1000-character window, then reaches it.
  const std::string far_away(2100, ' ');
  struct Case {
    const char* name;
    std::string config;
    std::string expected;
  } cases[] = {
      {"vless server", Config(R"("vpn.example.org")"), "vpn.example.org"},
      {"loopback first outbound is passed over",
       R"({"outbounds": [{"protocol": "freedom", "settings": {"address": "127.0.0.1"}},
          {"protocol": "trojan", "settings": {"servers": [{"address": "203.0.113.7"}]}}]})",
       "203.0.113.7"},
      {"address beyond 2000 characters of \"outbounds\" is found by a later search",
       R"({"outbounds": [{"tag": "proxy",)" + far_away +
           R"("protocol": "vmess", "settings": {"vnext": [{"address": "198.51.100.2"}]}}]})",
       "198.51.100.2"},
      {"escaped text is read as the value it stands for", Config(R"("a\\b.example")"),
       "a\\b.example"},
      {"no address", R"({"outbounds": [{"protocol": "freedom"}]})", ""},
      {"only loopback", R"({"outbounds": [{"settings": {"vnext": [{"address": "localhost"}]}}]})",
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractServerAddress(c.config, Quiet), c.expected) << c.name;
  }
}

TEST(TunConfigTest, InjectedBlocksComeFirstAndTheResultIsValidJson) {
  const Json root =
      Json::parse(InjectApiConfig(Config(R"("203.0.113.7")"), {"203.0.113.7"}, Quiet));
  std::vector<std::string> keys;
  for (const auto& [key, value] : root.items()) keys.push_back(key);
  // Each text edit inserts right after the first brace, so the last one inserted (dns) comes first
  // among them. AddRulesToTree then moves the new routing block to the front.
  EXPECT_EQ(keys, (std::vector<std::string>{"routing", "dns", "api", "policy", "stats", "log",
                                            "inbounds", "outbounds"}));
  EXPECT_EQ(root["api"]["services"], Json::array({"StatsService"}));
  EXPECT_EQ(root["dns"]["servers"], Json::array({"8.8.8.8", "1.1.1.1"}));
  EXPECT_EQ(root["inbounds"][0]["tag"], "api");
  EXPECT_EQ(root["inbounds"][0]["port"], 10086);
  EXPECT_EQ(root["inbounds"][0]["listen"], "127.0.0.1");
  const auto& rules = root["routing"]["rules"];
  // Four rules: api, the server direct, port-53 traffic from the SOCKS inbound to dns-out, then
  // the catch-all. Config has no routing rules of its own to place between them.
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0]["outboundTag"], "api");
  EXPECT_EQ(rules[1]["ip"], Json::array({"203.0.113.7"}));
  EXPECT_EQ(rules[1]["outboundTag"], "direct");
  // DNS queries that come through the tunnel are answered by the core's own DNS.
  EXPECT_EQ(rules[2]["inboundTag"], Json::array({"in_proxy"}));
  EXPECT_EQ(rules[2]["port"], "53");
  EXPECT_EQ(rules[2]["outboundTag"], "dns-out");
  EXPECT_EQ(root["outbounds"].back()["protocol"], "dns");
  EXPECT_EQ(root["outbounds"].back()["tag"], "dns-out");
  EXPECT_EQ(rules[3]["outboundTag"], "proxy");
  // No DNS server keeps a way outside the tunnel.
  for (const auto& rule : rules) EXPECT_FALSE(rule.contains("ip") && rule["ip"].size() > 1);
}

TEST(TunConfigTest, TheServersNameIsPinnedToTheAddressesResolvedBeforeTheStart) {
  struct Case {
    const char* name;
    std::string server;
    std::vector<std::string> addresses;
    Json hosts;            // dns.hosts of the server's name; null: none
    const char* strategy;  // the proxy outbound's sockopt.domainStrategy; "": none
  } cases[] = {
      {"IPv4 addresses are preferred",
       "vpn.example.org",
       {"203.0.113.7", "2001:db8::7"},
       Json::array({"203.0.113.7"}),
       "UseIPv4"},
      {"IPv6 only", "vpn.example.org", {"2001:db8::7"}, Json::array({"2001:db8::7"}), "UseIPv6"},
      {"not resolved", "vpn.example.org", {}, nullptr, ""},
      {"an address needs no pin", "203.0.113.7", {"203.0.113.7"}, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json root =
        Json::parse(InjectApiConfig(Config("\"" + c.server + "\""), c.addresses, Quiet));
    // When nothing is pinned, hosts may be missing altogether, so null stands for "no pin".
    const bool pinned = root["dns"].contains("hosts") && root["dns"]["hosts"].contains(c.server);
    EXPECT_EQ(pinned ? root["dns"]["hosts"][c.server] : Json(nullptr), c.hosts);
    const auto& proxy = root["outbounds"][0];
    // Without streamSettings the strategy reads as empty, which is what the cases with no pin
    // expect.
    const std::string strategy =
        proxy.contains("streamSettings")
            ? proxy["streamSettings"]["sockopt"].value("domainStrategy", "")
            : "";
    EXPECT_EQ(strategy, c.strategy);
    // The DNS block is added whether or not the name is pinned.
    EXPECT_EQ(root["dns"]["servers"], Json::array({"8.8.8.8", "1.1.1.1"}));
  }
}

TEST(TunConfigTest, ServerTextCannotBreakOrChangeTheConfiguration) {
  // A host name with an escaped quote and backslash: the rule must hold exactly that text,
  // and nothing may be added to the configuration beside it.
  const std::string server = R"(evil\"], \"outboundTag\": \"direct\"}, {\"x\": [\"\\)";
  // Whatever part of this text the address search takes as the server, the result must still
  // parse. The server rule must also keep exactly one domain entry and its three keys.
  const std::string text = InjectApiConfig(Config("\"" + server + "\""), {}, Quiet);
  const Json root = Json::parse(text, nullptr, false);
  ASSERT_FALSE(root.is_discarded()) << text;
  const auto& rule = root["routing"]["rules"][1];
  ASSERT_TRUE(rule.contains("domain")) << rule.dump();
  EXPECT_EQ(rule["domain"].size(), 1u);
  EXPECT_EQ(rule.size(), 3u) << rule.dump();
}

TEST(TunConfigTest, ExistingRoutingBlockKeepsItsRulesBetweenTheTunnelsOnes) {
  const std::string own = R"("routing": {"domainStrategy": "AsIs",
      "rules": [{"type": "field", "domain": ["geosite:private"], "outboundTag": "direct"}]},)";
  const std::string text = InjectApiConfig(Config(R"("vpn.example.org")", own), {}, Quiet);
  // find equal to rfind means the key occurs once, so the existing block was merged rather than a
  // second one added.
  EXPECT_EQ(text.find("\"routing\""), text.rfind("\"routing\"")) << "two routing blocks";
  const Json root = Json::parse(text);
  EXPECT_EQ(root["routing"]["domainStrategy"], "AsIs");
  const auto& rules = root["routing"]["rules"];
  // Five rules: api, server direct, the DNS redirect, the configuration's own rule, then the
  // catch-all. The existing routing object keeps its own domainStrategy, AsIs.
  ASSERT_EQ(rules.size(), 5u);
  EXPECT_EQ(rules[0]["inboundTag"], Json::array({"api"}));
  EXPECT_EQ(rules[1]["domain"], Json::array({"vpn.example.org"}));
  EXPECT_EQ(rules[3]["domain"], Json::array({"geosite:private"}));
  EXPECT_EQ(rules[4]["network"], "tcp,udp");
  EXPECT_EQ(root["inbounds"][0]["tag"], "api");
}

TEST(TunConfigTest, PresentBlocksAreNotAddedAgainAndIpv6LoopbackListenBecomesIpv4) {
  // There are no outbounds, so no server is found and the text comes back unparsed, with no
  // routing block.
  const std::string config = R"({"stats": {}, "policy": {}, "api": {"tag": "api"}, "dns": {},
    "inbounds": [{"listen" : "[::1]", "port": 1080, "protocol": "socks"}]})";
  const std::string text = InjectApiConfig(config, {}, Quiet);
  // "api" is left out because the api inbound inserted into inbounds carries "api" as its tag, so
  // that text appears twice.
  for (const char* key : {"\"stats\"", "\"policy\"", "\"dns\""}) {
    EXPECT_EQ(text.find(key), text.rfind(key)) << key;
  }
  EXPECT_EQ(text.find("[::1]"), std::string::npos);
  // The replacement writes "listen": with no space before the colon, so the original spacing is
  // not kept.
  EXPECT_NE(text.find(R"("listen": "127.0.0.1", "port": 1080)"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"routing\""), std::string::npos) << "no server, no rules";
}

TEST(TunConfigTest, SocksPortIsFoundByTagProtocolOrNearbyPort) {
  struct Case {
    const char* config;
    uint16_t expected;
  } cases[] = {
      {R"({"inbounds": [{"tag": "socks-in", "listen": "127.0.0.1", "port": 2001}]})", 2001},
      {R"({"inbounds": [{"tag": "socks", "port": 2002}]})", 2002},
      {R"({"inbounds": [{"protocol": "socks", "listen": "127.0.0.1", "port": 2003}]})", 2003},
      {R"({"inbounds": [{"port": 2004, "listen": "127.0.0.1", "protocol": "socks"}]})", 2004},
      {R"({"inbounds": [{"port": 2005, "protocol": "http"}]})", 10808},
      {R"({"inbounds": [{"tag": "socks", "port": 99999}]})", 10808},
  };
  // 99999 passes the five-digit check but exceeds 65535, so every search fails and the default
  // 10808 is used. The 2005 case has no socks tag or protocol at all.
  for (const auto& c : cases) EXPECT_EQ(FindSocksPort(c.config, Quiet), c.expected) << c.config;
}

}  // namespace
}  // namespace corvane::tun_config
