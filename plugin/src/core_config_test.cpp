/*
 * Tests of the balance scan and of each CoreConfig reading and edit. Each test parses a
 * configuration text through Parsed, applies one or more calls, then compares values in tree() or
 * Text() with the expected JSON. Port tests pass their own PortProbe, so which ports count as busy
 * and which free ports are offered is fixed by the test. RouteForTunnel is called on its own here
 * because it calls SocksInbound and PinServerAddresses itself.
 */
#include "core_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace corvane {
namespace {

using Json = CoreConfig::Json;

// "}{" fails on its first character, because the brace count drops to -1. "[{]}" passes because
// braces and brackets are counted apart, not as one stack.
TEST(BalanceCheck, CountsBracesAndBracketsOutsideStrings) {
  struct Case {
    const char* text;
    bool balanced;
  } cases[] = {
      {"", true},
      {R"({"a": [1, {"b": "}"}]})", true},    // a closing brace inside a string
      {R"({"a": "say \"}\" twice"})", true},  // escaped quotes do not end the string
      {R"({"a": 1}})", false},                // one closing brace too many
      {"}{", false},                          // below zero at once, even if it evens out
      {"[{]}", true},                         // the two depths are counted apart
      {R"({"a": "open})", false},             // unterminated string
      {R"({"a": [1, 2})", false},
  };
  // Streaming the text names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(IsBalanced(c.text), c.balanced) << c.text;
}

// On a parse failure this records a test failure with the error and the text, then returns a
// configuration parsed from "{}". That text is an object, so the dereference holds and the
// caller's later checks can still run.
CoreConfig Parsed(const std::string& text) {
  std::string error;
  auto config = CoreConfig::Parse(text, &error);
  EXPECT_TRUE(config) << error << "\n" << text;
  return config ? *config : *CoreConfig::Parse("{}", nullptr);
}

// Comments are accepted because Parse sets ignore_comments. "{} trailing" and "{"a": 1" fail
// because a parse without exceptions yields a value that is not an object.
TEST(CoreConfigTest, OnlyAJsonObjectIsAConfiguration) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {R"({"inbounds": []})", true},
      {"// the core allows comments\n{\"log\": {} /* here too */}", true},
      {"", false},
      {"[1, 2]", false},
      {R"("text")", false},
      {R"({"a": 1)", false},
      {"{} trailing", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(CoreConfig::Parse(c.text, &error).has_value(), c.accepted) << c.text;
    if (!c.accepted) {
      // Every refusal gives the same single line, whatever the cause.
      EXPECT_EQ(error, "the configuration is not a JSON object") << c.text;
    }
  }
}

// Every edit and every reading on values of the wrong type: nothing throws, values of the
// wrong type are passed over, and the result is still a JSON object.
TEST(CoreConfigTest, ValuesOfTheWrongTypeNeverThrow) {
  // Each text puts values of the wrong type where the edits look: non-string tags, non-array
  // lists, non-object members, and ports that are negative, fractional or non-numeric.
  const char* configs[] = {
      R"({"inbounds": [{"tag": 5, "protocol": "socks", "port": 1080, "listen": 7}]})",
      R"({"inbounds": [{"tag": "socks", "protocol": [], "port": {"a": 1}}]})",
      R"({"inbounds": {"tag": "socks"}, "outbounds": "none", "routing": [], "dns": 3})",
      R"({"inbounds": [null, 1, "x", [], {"port": -5}, {"port": 1.5}, {"port": "abc"}]})",
      R"({"outbounds": [{"protocol": 5, "tag": [], "settings": {"vnext": [{"address": 7}]}},
          {"protocol": "vless", "settings": {"vnext": "x", "servers": [1], "address": {}}},
          {"protocol": "trojan", "settings": []}, null]})",
      R"({"routing": {"rules": {"not": "a list"}, "domainStrategy": 1}, "policy": 2, "stats": 3,
          "metrics": "m", "dns": {"servers": "8.8.8.8", "hosts": 4}})",
      R"({"outbounds": [{"tag": "proxy", "protocol": "vless", "streamSettings": 1,
          "settings": {"vnext": [{"address": "vpn.example.org"}]}}]})",
  };
  // Every port reads as busy and every offer is 20000. The first listening place gets 20000. Each
  // later place is then offered 20000, which is already taken, eight times over, so it keeps its
  // port.
  const PortProbe all_busy{[](uint16_t) { return false; }, [] { return uint16_t{20000}; }};
  for (const char* text : configs) {
    CoreConfig config = Parsed(text);
    // The second ServeMetrics call uses a socket path, so it adds an inbound and a routing rule on
    // top of what the first call wrote. The second RouteForTunnel passes an IPv4 and an IPv6
    // address, so the pinning runs too.
    EXPECT_NO_THROW({
      config.MoveBusyListenPorts(all_busy);
      config.CountTraffic();
      config.ServeMetrics({"", 1234});
      config.ServeMetrics({"/run/user/1/corvane/metrics.sock", 0});
      config.KeepNoAccessLog();
      const auto socks = config.SocksInbound();
      if (socks) config.RequireSocksPassword(socks->tag, "u", "p");
      config.RouteForTunnel(config.ServerAddress(), {"203.0.113.7"});
      config.RouteForTunnel("vpn.example.org", {"203.0.113.7", "2001:db8::7"});
    }) << text;
    // Text() must still produce a JSON object after every one of these edits.
    EXPECT_TRUE(Json::parse(config.Text(), nullptr, false).is_object()) << text;
  }
}

// Busy ports in the test are the ones listed; free ports are handed out from 20000 up.
PortProbe FakeProbe(std::set<uint16_t> busy) {
  // The counter sits behind a shared pointer because the lambda is not mutable. It can only
  // advance the count through the pointer, and each call hands out the next port: 20000, 20001,
  // and so on.
  auto next = std::make_shared<uint16_t>(20000);
  return {[busy](uint16_t port) { return !busy.count(port); }, [next] { return (*next)++; }};
}

TEST(CoreConfigTest, OnlyPortsTheCoreListensOnMove) {
  constexpr const char* kConfig = R"({
    "inbounds": [
      {"tag": "in_proxy", "port": 10807, "protocol": "socks", "settings": {"udp": true}},
      {"tag": "dns-in", "port": "5353", "protocol": "dokodemo-door", "settings": {"port": 53}},
      {"tag": "http", "listen": "127.0.0.1:8080", "protocol": "http"}
    ],
    "outbounds": [
      {"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "1.2.3.4", "port": 443}]}}
    ]})";
  // The expected values are Json so that a number and a string of digits compare as different.
  struct Case {
    std::set<uint16_t> busy;
    Json socks, dns, http;
  } cases[] = {
      {{}, 10807, "5353", "127.0.0.1:8080"},
      {{10807}, 20000, "5353", "127.0.0.1:8080"},
      {{5353, 8080}, 10807, 20000, "127.0.0.1:20001"},
      // The outbound's server port 443 and the destination port 53 stay, busy or not.
      {{443, 53}, 10807, "5353", "127.0.0.1:8080"},
  };
  for (const auto& c : cases) {
    CoreConfig config = Parsed(kConfig);
    config.MoveBusyListenPorts(FakeProbe(c.busy));
    const Json& root = config.tree();
    EXPECT_EQ(root["inbounds"][0]["port"], c.socks);
    EXPECT_EQ(root["inbounds"][1]["port"], c.dns);
    EXPECT_EQ(root["inbounds"][2]["listen"], c.http);
    // The dokodemo-door destination port sits in settings, which MoveBusyListenPorts never reads.
    EXPECT_EQ(root["inbounds"][1]["settings"]["port"], 53);
    // Outbounds are never scanned, so the server port stays 443 even when busy.
    EXPECT_EQ(root["outbounds"][0]["settings"]["vnext"][0]["port"], 443);
  }
  // A port the system offers that the configuration already uses is not handed out.
  auto offers = std::make_shared<std::vector<uint16_t>>(std::vector<uint16_t>{10808, 30000});
  // Only 10807 is busy. The first offer, 10808, is already in the configuration's taken set and is
  // passed over, so the next offer, 30000, is used.
  PortProbe probe{[](uint16_t port) { return port != 10807; },
                  [offers] {
                    const uint16_t p = offers->front();
                    offers->erase(offers->begin());
                    return p;
                  }};
  CoreConfig config = Parsed(R"({"inbounds": [{"port": 10807}, {"port": 10808}]})");
  config.MoveBusyListenPorts(probe);
  EXPECT_EQ(config.tree()["inbounds"][0]["port"], 30000);
  // The second inbound keeps 10808 because the probe reports it as free.
  EXPECT_EQ(config.tree()["inbounds"][1]["port"], 10808);
}

TEST(CoreConfigTest, CountersMetricsNoAccessLogAndNoApi) {
  CoreConfig config = Parsed(
      R"({"policy": {"levels": {"0": {"handshake": 4}}, "system": {"statsInboundUplink": false}},
          "log": {"loglevel": "warning", "access": "/var/log/xray.log"},
          "api": {"tag": "api", "services": ["HandlerService"]}, "inbounds": []})");
  // CountTraffic goes through ObjectAt, which keeps an existing policy object and only sets the
  // four counters in it.
  config.CountTraffic();
  config.ServeMetrics({"", 23456});
  config.KeepNoAccessLog();
  const Json& root = config.tree();
  EXPECT_TRUE(root["stats"].is_object());
  EXPECT_EQ(root["policy"]["levels"]["0"]["handshake"], 4) << "the configuration's policy stays";
  for (const char* counter : {"statsInboundUplink", "statsInboundDownlink", "statsOutboundUplink",
                              "statsOutboundDownlink"}) {
    // statsInboundUplink is false in the input and is overwritten to true.
    EXPECT_EQ(root["policy"]["system"][counter], true) << counter;
  }
  EXPECT_EQ(root["metrics"], Json({{"tag", "metrics"}, {"listen", "127.0.0.1:23456"}}));
  EXPECT_EQ(LoopbackListenPort(root["metrics"]["listen"].get<std::string>()), 23456);
  // None of the edits writes "api", so a block the configuration has is left alone.
  EXPECT_EQ(root["api"]["tag"], "api") << "the configuration's own block is left as it is";
  // KeepNoAccessLog replaces only "access" and leaves the other log settings.
  EXPECT_EQ(root["log"], Json({{"loglevel", "warning"}, {"access", "none"}}));
  // A configuration without "api" gets none from parsing and dumping.
  EXPECT_EQ(Parsed(R"({"inbounds": []})").Text().find("\"api\""), std::string::npos);
}

// On a Unix socket the counters come through an HTTP inbound there, routed to the metrics
// ahead of every other rule; the socket is the owner's only.
TEST(CoreConfigTest, MetricsOnAUnixSocketAreRoutedFirst) {
  CoreConfig config = Parsed(R"({"inbounds": [{"tag": "in_proxy", "port": 1, "protocol": "socks"}],
      "routing": {"rules": [{"type": "field", "network": "tcp,udp", "outboundTag": "proxy"}]}})");
  // A socket path selects the HTTP-inbound form: "metrics" becomes an outbound tag, not a
  // listener.
  config.ServeMetrics({"/tmp/x/metrics_1.sock", 0});
  const Json& root = config.tree();
  EXPECT_EQ(root["metrics"], Json({{"tag", "metrics_out"}}));
  // The new inbound is appended after the existing socks inbound. Its listen value is the path
  // followed by ",0600".
  EXPECT_EQ(root["inbounds"][1], Json({{"tag", "metrics_in"},
                                       {"listen", "/tmp/x/metrics_1.sock,0600"},
                                       {"protocol", "http"}}));
  // The metrics rule is inserted at the front, so the configuration's catch-all proxy rule cannot
  // take the metrics traffic first.
  EXPECT_EQ(
      root["routing"]["rules"][0],
      Json({{"type", "field"}, {"inboundTag", {"metrics_in"}}, {"outboundTag", "metrics_out"}}));
  // Two rules: the inserted metrics rule and the configuration's own rule, unchanged.
  EXPECT_EQ(root["routing"]["rules"].size(), 2u);
}

TEST(CoreConfigTest, TheSocksInboundByTagThenByProtocol) {
  struct Case {
    const char* text;
    std::optional<uint16_t> port;
    const char* tag;
  } cases[] = {
      {R"({"inbounds": [{"protocol": "socks", "port": 1}, {"tag": "in_proxy", "port": 2}]})", 2,
       "in_proxy"},
      {R"({"inbounds": [{"tag": "socks-in", "port": "3"}]})", 3, "socks-in"},
      {R"({"inbounds": [{"port": 4, "protocol": "http"}, {"port": 5, "protocol": "socks"}]})", 5,
       "socks-in"},
      {R"({"inbounds": [{"port": 6, "protocol": "http"}]})", std::nullopt, ""},
      {R"({"inbounds": [{"tag": "socks", "port": 99999}]})", std::nullopt, ""},
      {R"({"outbounds": []})", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    CoreConfig config = Parsed(c.text);
    const auto socks = config.SocksInbound();
    EXPECT_EQ(socks ? std::optional<uint16_t>(socks->port) : std::nullopt, c.port) << c.text;
    if (socks) {
      EXPECT_EQ(socks->tag, c.tag) << c.text;
    }
  }
}

TEST(CoreConfigTest, TheServersAddressIsTheFirstProxyOutboundsNotLoopback) {
  struct Case {
    const char* text;
    const char* server;
  } cases[] = {
      {R"({"outbounds": [{"tag": "direct", "protocol": "freedom", "settings": {"address": "1.1.1.1"}},
          {"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "vpn.example.org"}]}}]})",
       "vpn.example.org"},
      {R"({"outbounds": [{"protocol": "trojan", "settings": {"servers": [{"address": "localhost"},
           {"address": "203.0.113.7"}]}}]})",
       "203.0.113.7"},
      {R"({"outbounds": [{"protocol": "shadowsocks", "settings": {"address": "198.51.100.2"}}]})",
       "198.51.100.2"},
      {R"({"outbounds": [{"protocol": "vmess", "settings": {"vnext": [{"address": "::1"}]}}]})",
       ""},
      {R"({"outbounds": [{"protocol": "freedom", "tag": "direct"}]})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Parsed(c.text).ServerAddress(), c.server) << c.text;
}

// A configuration as the application sends it: a SOCKS inbound, the proxy outbound and
// "direct".
std::string AppConfig(const std::string& server, const std::string& extra = "") {
  // The server is inserted through Json(server).dump(), so quotes and brackets in it are escaped
  // and stay part of one string. Any extra text is placed after "log" and must end with a comma.
  return R"({"log": {"loglevel": "warning"},)" + extra + R"(
  "inbounds": [{"tag": "in_proxy", "port": 10807, "listen": "[::1]", "protocol": "socks"}],
  "outbounds": [
    {"tag": "proxy", "protocol": "vless",
     "settings": {"vnext": [{"address": )" +
         Json(server).dump() + R"(, "port": 443, "users": []}]}},
    {"tag": "direct", "protocol": "freedom"}]})";
}

TEST(CoreConfigTest, TheTunnelsRulesAroundTheConfigurationsOwn) {
  const std::string own = R"("routing": {"domainStrategy": "AsIs",
      "rules": [{"type": "field", "domain": ["geosite:private"], "outboundTag": "direct"}]},)";
  struct Case {
    const char* name;
    std::string config;
    std::string server;
    Json server_rule;
    std::size_t rules;
  } cases[] = {
      {"a name is matched whole",
       AppConfig("vpn.example.org"),
       "vpn.example.org",
       {{"type", "field"}, {"domain", {"full:vpn.example.org"}}, {"outboundTag", "direct"}},
       3},
      {"an address",
       AppConfig("203.0.113.7"),
       "203.0.113.7",
       {{"type", "field"}, {"ip", {"203.0.113.7"}}, {"outboundTag", "direct"}},
       3},
      {"its own rules stay between",
       AppConfig("vpn.example.org", own),
       "vpn.example.org",
       {{"type", "field"}, {"domain", {"full:vpn.example.org"}}, {"outboundTag", "direct"}},
       4},
      {"text that looks like JSON stays text",
       AppConfig(R"(evil"], "outboundTag": "x)"),
       R"(evil"], "outboundTag": "x)",
       {{"type", "field"},
        {"domain", {R"(full:evil"], "outboundTag": "x)"}},
        {"outboundTag", "direct"}},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CoreConfig config = Parsed(c.config);
    // No addresses are given, so PinServerAddresses returns before adding hosts or sockopt.
    config.RouteForTunnel(config.ServerAddress(), {});
    const Json& root = config.tree();
    const Json& rules = root["routing"]["rules"];
    // Expected count: the server rule, the DNS rule, each of the configuration's own rules, then
    // the catch-all proxy rule.
    ASSERT_EQ(rules.size(), c.rules);
    EXPECT_EQ(rules[0], c.server_rule);
    // The DNS rule uses the socks inbound's tag, found here as "in_proxy".
    EXPECT_EQ(rules[1], Json({{"type", "field"},
                              {"inboundTag", {"in_proxy"}},
                              {"port", "53"},
                              {"outboundTag", "dns-out"}}));
    EXPECT_EQ(rules.back(),
              Json({{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", "proxy"}}));
    // "dns-out" is appended because the configuration has no outbound with that tag.
    EXPECT_EQ(root["outbounds"].back(), Json({{"tag", "dns-out"}, {"protocol", "dns"}}));
    EXPECT_EQ(root["dns"]["servers"], Json::array({"8.8.8.8", "1.1.1.1"}));
    // The "[::1]" listen is rewritten to 127.0.0.1.
    EXPECT_EQ(root["inbounds"][0]["listen"], "127.0.0.1");
  }
  CoreConfig own_routing = Parsed(AppConfig("vpn.example.org", own));
  own_routing.RouteForTunnel("vpn.example.org", {});
  // A domainStrategy the configuration sets is kept; "IPIfNonMatch" is written only when none
  // exists.
  EXPECT_EQ(own_routing.tree()["routing"]["domainStrategy"], "AsIs");
  // The configuration's own rule lands at index 2, after the two tunnel rules.
  EXPECT_EQ(own_routing.tree()["routing"]["rules"][2]["domain"], Json::array({"geosite:private"}));
}

TEST(CoreConfigTest, TheServersNameIsPinnedToTheAddressesResolvedBeforeTheStart) {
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
    CoreConfig config = Parsed(AppConfig(c.server));
    config.RouteForTunnel(c.server, c.addresses);
    const Json& root = config.tree();
    // Reading a missing key through a const nlohmann tree is not allowed, so presence is checked
    // before the read.
    const bool pinned = root["dns"].contains("hosts") && root["dns"]["hosts"].contains(c.server);
    EXPECT_EQ(pinned ? root["dns"]["hosts"][c.server] : Json(nullptr), c.hosts);
    // The proxy outbound stays first because dns-out is appended at the end.
    const auto& proxy = root["outbounds"][0];
    // streamSettings exists only when the server was pinned. With "an address", the server appears
    // among the addresses, so pinning returns before any change.
    const std::string strategy =
        proxy.contains("streamSettings")
            ? proxy["streamSettings"]["sockopt"]["domainStrategy"].get<std::string>()
            : "";
    EXPECT_EQ(strategy, c.strategy);
  }
}

TEST(CoreConfigTest, TheSocksInboundAsksForThePassword) {
  CoreConfig config = Parsed(AppConfig("vpn.example.org"));
  // The inbound has no settings, so ObjectAt creates them before auth and accounts are written.
  config.RequireSocksPassword("in_proxy", "user1", "secret");
  const Json& settings = config.tree()["inbounds"][0]["settings"];
  EXPECT_EQ(settings["auth"], "password");
  EXPECT_EQ(settings["accounts"], Json::array({{{"user", "user1"}, {"pass", "secret"}}}));
}

}  // namespace
}  // namespace corvane
