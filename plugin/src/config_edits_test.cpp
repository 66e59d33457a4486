#include "config_edits.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace corvane {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(IsBalanced(c.text), c.balanced) << c.text;
}

// Busy ports in the test are the ones listed; free ports are handed out from 20000 up.
PortProbe FakeProbe(std::set<uint16_t> busy) {
  auto next = std::make_shared<uint16_t>(20000);
  return {[busy](uint16_t port) { return !busy.count(port); }, [next] { return (*next)++; }};
}

constexpr const char* kConfig = R"({
  "inbounds": [
    {"tag": "in_proxy", "port": 10807, "protocol": "socks", "settings": {"udp": true}},
    {"tag": "dns-in", "port": 5353, "protocol": "dokodemo-door", "settings": {"port": 53}}
  ],
  "outbounds": [
    {"tag": "proxy", "protocol": "vless", "settings": {"vnext": [{"address": "1.2.3.4", "port": 443}]}}
  ],
  "api": {"tag": "api", "listen": "127.0.0.1:10085"}
})";

TEST(MoveBusyListenPorts, MovesOnlyWhatTheCoreListensOn) {
  struct Case {
    std::set<uint16_t> busy;
    uint16_t socks, dns, api;
  } cases[] = {
      {{}, 10807, 5353, 10085},
      {{10807}, 20000, 5353, 10085},
      {{10085}, 10807, 5353, 20000},
      // The outbound's server port 443 and the destination port 53 stay, busy or not.
      {{443, 53}, 10807, 5353, 10085},
      {{10807, 5353, 10085, 443}, 20002, 20001, 20000},
  };
  for (const auto& c : cases) {
    const auto json = nlohmann::json::parse(MoveBusyListenPorts(kConfig, FakeProbe(c.busy)));
    EXPECT_EQ(json["inbounds"][0]["port"], c.socks);
    EXPECT_EQ(json["inbounds"][1]["port"], c.dns);
    EXPECT_EQ(json["inbounds"][1]["settings"]["port"], 53);
    EXPECT_EQ(json["outbounds"][0]["settings"]["vnext"][0]["port"], 443);
    EXPECT_EQ(json["api"]["listen"], "127.0.0.1:" + std::to_string(c.api));
  }
}

TEST(MoveBusyListenPorts, NeverHandsOutAPortTheTextAlreadyUses) {
  // The system offers 10808 first, which the second inbound already listens on.
  auto offers = std::make_shared<std::vector<uint16_t>>(std::vector<uint16_t>{10808, 30000});
  PortProbe probe{[](uint16_t port) { return port != 10807; },
                  [offers] {
                    const uint16_t p = offers->front();
                    offers->erase(offers->begin());
                    return p;
                  }};
  const auto json = nlohmann::json::parse(
      MoveBusyListenPorts(R"({"inbounds": [{"port": 10807}, {"port": 10808}]})", probe));
  EXPECT_EQ(json["inbounds"][0]["port"], 30000);
  EXPECT_EQ(json["inbounds"][1]["port"], 10808);
}

TEST(InsertedBlocks, GiveValidJsonWithStatsPolicyAndAStatsOnlyApi) {
  struct Case {
    const char* name;
    std::string config;
  } cases[] = {
      {"no log block", R"({"inbounds": []})"},
      {"log block first", R"({"log": {"loglevel": "warning", "x": {"y": "}"}}, "inbounds": []})"},
      {"log block last", R"({"inbounds": [], "log": {"loglevel": "none"}})"},
  };
  for (const auto& c : cases) {
    std::string text = InsertStatsAndPolicy(c.config);
    const auto with_api = InsertApiBlock(text, 12345);
    ASSERT_TRUE(with_api) << c.name;
    const auto json = nlohmann::ordered_json::parse(*with_api);
    EXPECT_TRUE(json.contains("stats")) << c.name;
    EXPECT_TRUE(json["policy"]["system"]["statsOutboundDownlink"].get<bool>()) << c.name;
    EXPECT_EQ(json["api"]["listen"], "127.0.0.1:12345") << c.name;
    EXPECT_EQ(json["api"]["services"], nlohmann::json::array({"StatsService"})) << c.name;
    EXPECT_EQ(DetectApiAddress(*with_api), "127.0.0.1:12345") << c.name;
  }
  // The api block follows the log object when there is one.
  const auto placed = nlohmann::ordered_json::parse(
      *InsertApiBlock(R"({"log": {"loglevel": "warning"}, "inbounds": []})", 1));
  std::vector<std::string> keys;
  for (const auto& item : placed.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"log", "api", "inbounds"}));
}

TEST(InsertedBlocks, WhatTheConfigurationHasIsNotAddedAgain) {
  const std::string config = R"({"stats": {}, "policy": {"levels": {}}, "api": {"tag": "x"}})";
  EXPECT_EQ(InsertStatsAndPolicy(config), config);
  EXPECT_FALSE(InsertApiBlock(config, 1));
  const std::string only_stats = InsertStatsAndPolicy(R"({"stats": {}})");
  EXPECT_NE(only_stats.find("\"policy\""), std::string::npos);
  EXPECT_EQ(only_stats.find("\"stats\""), only_stats.rfind("\"stats\""));
}

TEST(DetectApiAddress, ReadsListenOrAddressAndPort) {
  struct Case {
    const char* text;
    std::optional<std::string> address;
  } cases[] = {
      {R"({"api": {"listen": "127.0.0.1:9000"}})", "127.0.0.1:9000"},
      {R"({"API": {"address": "10.0.0.1", "port": 81}})", "10.0.0.1:81"},
      {R"({"api": {"address": "10.0.0.1:82", "port": 81}})", "10.0.0.1:82"},
      {R"({"api": {"address": "host"}})", "host"},
      {R"({"api": {"port": 83}})", "127.0.0.1:83"},
      {R"({"api": {"tag": "api"}})", std::nullopt},
      {R"({"inbounds": []})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectApiAddress(c.text), c.address) << c.text;
}

TEST(FindSocksPort, PrefersTheTaggedInboundThenSocksThenTheFirstInbound) {
  struct Case {
    const char* text;
    uint16_t port;
  } cases[] = {
      {R"({"inbounds": [{"port": 1}, {"tag": "in_proxy", "port": 2}]})", 2},
      {R"({"inbounds": [{"port": 1}, {"protocol": "socks", "port": 3}]})", 3},
      {R"({"inbounds": [{"port": 4, "protocol": "http"}]})", 4},
      {R"({"outbounds": []})", 10807},
      {R"({"inbounds": [{"port": 99999}]})", 10807},
  };
  for (const auto& c : cases) EXPECT_EQ(FindSocksPort(c.text), c.port) << c.text;
}

}  // namespace
}  // namespace corvane
