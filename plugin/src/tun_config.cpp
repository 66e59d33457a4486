#include "tun_config.h"

#include <re2/re2.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace corvane::tun_config {
namespace {

constexpr uint16_t kDefaultSocksPort = 10808;

bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// The first "address" value that starts at most `window` characters after a match of
// `anchor`, trying the anchor's matches in order. RE2 caps counted repetition at 1000, so
// the window is measured here instead of in the expression.
std::string AddressNear(const std::string& text, const RE2& anchor, std::size_t window) {
  static const RE2 kAddress(R"re("address"\s*:\s*"([^"]+)")re");
  re2::StringPiece input(text);
  re2::StringPiece anchor_match;
  std::size_t from = 0;
  while (from <= text.size() &&
         anchor.Match(input, from, text.size(), RE2::UNANCHORED, &anchor_match, 1)) {
    const std::size_t anchor_end = static_cast<std::size_t>(anchor_match.end() - text.data());
    std::array<re2::StringPiece, 2> groups;
    if (!kAddress.Match(input, anchor_end, text.size(), RE2::UNANCHORED, groups.data(), 2)) {
      return {};  // no "address" after this anchor, so none after a later one either
    }
    if (static_cast<std::size_t>(groups[0].begin() - text.data()) - anchor_end <= window) {
      return std::string(groups[1]);
    }
    from = static_cast<std::size_t>(anchor_match.begin() - text.data()) + 1;
  }
  return {};
}

// The text between the quotes of a JSON string as the value it stands for; the raw text
// when it is not a valid JSON string body.
std::string DecodeJsonStringBody(const std::string& body) {
  const auto parsed = nlohmann::json::parse("\"" + body + "\"", nullptr, false);
  return parsed.is_string() ? parsed.get<std::string>() : body;
}

void InsertAfterFirstBrace(std::string& text, const std::string& block) {
  const std::size_t brace = text.find('{');
  if (brace != std::string::npos) text.insert(brace + 1, block);
}

bool IsDottedQuadText(const std::string& text) {
  static const RE2 kDottedQuad(R"re(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})re");
  return RE2::FullMatch(text, kDottedQuad);
}

// The tunnel's routing rules: the API to the API, the VPN server and the two DNS servers
// direct; then the configuration's own rules; everything else through "proxy".
void AddRoutingRules(std::string& text, const std::string& server) {
  const std::string kind = IsDottedQuadText(server) ? "ip" : "domain";
  const nlohmann::ordered_json api_rule = {
      {"type", "field"}, {"inboundTag", {"api"}}, {"outboundTag", "api"}};
  const nlohmann::ordered_json server_rule = {
      {"type", "field"}, {kind, {server}}, {"outboundTag", "direct"}};
  const nlohmann::ordered_json dns_rule = {
      {"type", "field"}, {"ip", {"8.8.8.8", "1.1.1.1"}}, {"outboundTag", "direct"}};
  const nlohmann::ordered_json rest_rule = {
      {"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", "proxy"}};

  // A configuration with a routing block of its own gets the rules merged into it: a
  // second "routing" key would be dropped by the core's JSON reader (the last one wins),
  // and with it the API rule, so the counters would never move.
  if (text.find("\"routing\"") != std::string::npos) {
    auto root = nlohmann::ordered_json::parse(text, nullptr, false);
    if (root.is_object() && root.contains("routing") && root["routing"].is_object()) {
      auto& routing = root["routing"];
      nlohmann::ordered_json rules =
          nlohmann::ordered_json::array({api_rule, server_rule, dns_rule});
      if (routing.contains("rules") && routing["rules"].is_array()) {
        for (const auto& rule : routing["rules"]) rules.push_back(rule);
      }
      rules.push_back(rest_rule);
      routing["rules"] = std::move(rules);
      text = root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      return;
    }
  }
  // The address came out of the text: written back as a JSON string, so a quote or a
  // backslash in it can neither break nor change the configuration.
  InsertAfterFirstBrace(text,
                        "\n\"routing\": {\n  \"domainStrategy\": \"IPIfNonMatch\",\n  "
                        "\"rules\": [\n    {\n      \"type\": \"field\",\n      \"inboundTag\": "
                        "[\"api\"],\n      \"outboundTag\": \"api\"\n    },\n    {\n      "
                        "\"type\": \"field\",\n      \"" +
                            kind + "\": [" + JsonString(server) +
                            "],\n      \"outboundTag\": \"direct\"\n    },\n    {\n      "
                            "\"type\": \"field\",\n      \"ip\": [\"8.8.8.8\", \"1.1.1.1\"],\n "
                            "     \"outboundTag\": \"direct\"\n    },\n    {\n      \"type\": "
                            "\"field\",\n      \"network\": \"tcp,udp\",\n      \"outboundTag\": "
                            "\"proxy\"\n    }\n  ]\n},");
}

}  // namespace

std::string JsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string ExtractServerAddress(const std::string& config, const Log& log) {
  static const RE2 kOutbounds(R"re("outbounds")re");
  static const RE2 kProtocol(R"re("protocol"\s*:\s*"(?:vless|vmess|trojan|shadowsocks)")re");
  static const RE2 kVnext(R"re("vnext")re");
  static const RE2 kServers(R"re("servers")re");
  const std::array<std::pair<const RE2*, std::size_t>, 4> searches{
      {{&kOutbounds, 2000}, {&kProtocol, 1000}, {&kVnext, 1000}, {&kServers, 1000}}};
  for (const auto& [anchor, window] : searches) {
    const std::string found = DecodeJsonStringBody(AddressNear(config, *anchor, window));
    if (found.empty() || IsLoopback(found)) continue;
    log("VPN Service: Extracted server address: " + found);
    return found;
  }
  return {};
}

std::string InjectApiConfig(const std::string& config, const Log& log) {
  std::string text = config;
  const std::string server = ExtractServerAddress(config, log);

  static const RE2 kIpv6LoopbackListen(R"re("listen"\s*:\s*"\[::1\]")re");
  RE2::GlobalReplace(&text, kIpv6LoopbackListen, R"("listen": "127.0.0.1")");

  if (text.find("\"stats\"") == std::string::npos) InsertAfterFirstBrace(text, "\n\"stats\": {},");
  if (text.find("\"policy\"") == std::string::npos) {
    InsertAfterFirstBrace(text,
                          "\n\"policy\": { \"system\": { \"statsOutboundUplink\": true, "
                          "\"statsOutboundDownlink\": true } },");
  }
  if (text.find("\"api\"") == std::string::npos) {
    InsertAfterFirstBrace(text,
                          "\n\"api\": { \"tag\": \"api\", \"services\": [\"StatsService\"] },");
  }
  if (text.find("\"dns\"") == std::string::npos) {
    InsertAfterFirstBrace(text,
                          "\n\"dns\": {\n  \"servers\": [\n    \"8.8.8.8\",\n    \"1.1.1.1\"\n  "
                          "]\n},");
    log("VPN Service: Added DNS block (8.8.8.8, 1.1.1.1)");
  }
  const std::size_t inbounds = text.find("\"inbounds\"");
  if (inbounds != std::string::npos) {
    const std::size_t bracket = text.find('[', inbounds);
    if (bracket != std::string::npos) {
      text.insert(bracket + 1,
                  "\n    {\n      \"tag\": \"api\",\n      \"port\": 10086,\n      \"listen\": "
                  "\"127.0.0.1\",\n      \"protocol\": \"dokodemo-door\",\n      \"settings\": "
                  "{ \"address\": \"127.0.0.1\" }\n    },");
    }
  }
  if (!server.empty()) {
    AddRoutingRules(text, server);
    log("VPN Service: Added routing rules - VPN server (" + server +
        ") -> direct, all other -> proxy");
  }
  return text;
}

uint16_t FindSocksPort(const std::string& config, const Log& log) {
  static const RE2 kTagged(
      R"re("tag"\s*:\s*"(?:in_proxy|socks-in|socks)"[\s\S]*?"port"\s*:\s*(\d+))re");
  static const RE2 kProtocol(R"re("protocol"\s*:\s*"socks"[\s\S]{0,500}?"port"\s*:\s*(\d+))re");
  static const RE2 kReverse(R"re("port"\s*:\s*(\d+)[\s\S]{0,300}?"protocol"\s*:\s*"socks")re");
  const std::array<std::pair<const RE2*, const char*>, 3> searches{
      {{&kTagged, "VPN Service: Found tagged SOCKS inbound on port "},
       {&kProtocol, "VPN Service: Found SOCKS protocol on port "},
       {&kReverse, "VPN Service: Found SOCKS port (reverse search) "}}};
  log("VPN Service: Analyzing config to find SOCKS port...");
  uint16_t port = 0;
  for (const auto& [expression, line] : searches) {
    std::string digits;
    if (!RE2::PartialMatch(config, *expression, &digits)) continue;
    const unsigned long value = digits.size() <= 5 ? std::stoul(digits) : 0;
    if (value == 0 || value > 65535) continue;
    port = static_cast<uint16_t>(value);
    log(line + std::to_string(port));
    break;
  }
  if (port == 0) {
    port = kDefaultSocksPort;
    log("VPN Service: WARNING - Could not find SOCKS inbound in config, using default port " +
        std::to_string(port));
  }
  log("VPN Service: Xray SOCKS port detected as " + std::to_string(port));
  return port;
}

void ParseTrafficCounters(const std::string& output, int64_t& up, int64_t& down) {
  static const RE2 kName(R"re("name"\s*:\s*"([^"]+)")re");
  static const RE2 kValue(R"re("value"\s*:\s*(\d+))re");
  up = 0;
  down = 0;
  const std::size_t stat = output.find("\"stat\"");
  if (stat == std::string::npos) return;
  std::size_t at = output.find('[', stat);
  if (at == std::string::npos) return;
  ++at;
  for (;;) {
    const std::size_t open = output.find('{', at);
    if (open == std::string::npos) break;
    const std::size_t close = output.find('}', open);
    if (close == std::string::npos) break;
    const std::string counter = output.substr(open, close - open + 1);
    at = close + 1;
    std::string name;
    std::string digits;
    RE2::PartialMatch(counter, kName, &name);
    int64_t value = 0;
    if (RE2::PartialMatch(counter, kValue, &digits) && digits.size() <= 18) {
      value = std::stoll(digits);
    }
    if (name.find("outbound>>>proxy>>>traffic>>>uplink") != std::string::npos) {
      up += value;
    } else if (name.find("outbound>>>proxy>>>traffic>>>downlink") != std::string::npos) {
      down += value;
    }
  }
}

}  // namespace corvane::tun_config
