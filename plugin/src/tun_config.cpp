#include "tun_config.h"

#include <re2/re2.h>

#include <algorithm>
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

// The tag of the first SOCKS inbound, which tun2socks feeds; one is given where missing.
std::string SocksInboundTag(nlohmann::ordered_json& root) {
  if (!root.contains("inbounds") || !root["inbounds"].is_array()) return {};
  for (auto& inbound : root["inbounds"]) {
    if (!inbound.is_object() || inbound.value("protocol", "") != "socks") continue;
    if (!inbound.contains("tag") || !inbound["tag"].is_string()) inbound["tag"] = "socks-in";
    return inbound["tag"].get<std::string>();
  }
  return {};
}

// The core reaches the VPN server without asking any DNS server: once the tunnel is the
// default way, such a query would go into the tunnel, which needs the server first. The
// server's name is pinned to the addresses resolved before the start (IPv4 where there are
// any), and the outbounds to it resolve through the core's own DNS, which answers pinned
// names itself. TLS server names and host headers still carry the name.
void PinServerAddresses(nlohmann::ordered_json& root, const std::string& server,
                        const std::vector<std::string>& addresses) {
  std::vector<std::string> v4, v6;
  for (const auto& address : addresses) {
    (address.find(':') == std::string::npos ? v4 : v6).push_back(address);
  }
  const auto& pinned = v4.empty() ? v6 : v4;
  if (pinned.empty() || std::find(addresses.begin(), addresses.end(), server) != addresses.end()) {
    return;  // nothing resolved, or the server is given as an address already
  }
  auto& dns = root["dns"];
  if (!dns.is_object()) dns = nlohmann::ordered_json::object();
  if (!dns.contains("hosts") || !dns["hosts"].is_object()) {
    dns["hosts"] = nlohmann::ordered_json::object();
  }
  dns["hosts"][server] = pinned;
  if (!root.contains("outbounds") || !root["outbounds"].is_array()) return;
  auto names_server = [&server](const nlohmann::ordered_json& settings, const char* list) {
    if (!settings.contains(list) || !settings[list].is_array()) return false;
    for (const auto& entry : settings[list]) {
      if (entry.is_object() && entry.value("address", "") == server) return true;
    }
    return false;
  };
  for (auto& outbound : root["outbounds"]) {
    if (!outbound.is_object() || !outbound.contains("settings")) continue;
    const auto& settings = outbound["settings"];
    if (!settings.is_object() ||
        !(names_server(settings, "vnext") || names_server(settings, "servers") ||
          settings.value("address", "") == server)) {
      continue;
    }
    auto& stream = outbound["streamSettings"];
    if (!stream.is_object()) stream = nlohmann::ordered_json::object();
    auto& sockopt = stream["sockopt"];
    if (!sockopt.is_object()) sockopt = nlohmann::ordered_json::object();
    if (!sockopt.contains("domainStrategy"))
      sockopt["domainStrategy"] = v4.empty() ? "UseIPv6" : "UseIPv4";
  }
}

// The tunnel's routing rules: the API to the API, the VPN server direct, DNS queries that
// come through the tunnel to the core's own DNS (its servers are reached through the
// tunnel, so whatever resolver the system names, no query leaves outside it); then the
// configuration's own rules; everything else through "proxy".
void AddRulesToTree(nlohmann::ordered_json& root, const std::string& server) {
  const std::string kind = IsDottedQuadText(server) ? "ip" : "domain";
  nlohmann::ordered_json rules = nlohmann::ordered_json::array(
      {{{"type", "field"}, {"inboundTag", {"api"}}, {"outboundTag", "api"}},
       {{"type", "field"}, {kind, {server}}, {"outboundTag", "direct"}}});
  const std::string socks = SocksInboundTag(root);
  if (!socks.empty() && root.contains("outbounds") && root["outbounds"].is_array()) {
    bool has_dns_out = false;
    for (const auto& outbound : root["outbounds"]) {
      has_dns_out = has_dns_out || (outbound.is_object() && outbound.value("tag", "") == "dns-out");
    }
    if (!has_dns_out) root["outbounds"].push_back({{"tag", "dns-out"}, {"protocol", "dns"}});
    rules.push_back(
        {{"type", "field"}, {"inboundTag", {socks}}, {"port", "53"}, {"outboundTag", "dns-out"}});
  }
  if (!root.contains("routing") || !root["routing"].is_object()) {
    // A new routing block goes first, where the text edits put it too.
    nlohmann::ordered_json reordered = {{"routing", {{"domainStrategy", "IPIfNonMatch"}}}};
    for (auto& [key, value] : root.items()) {
      if (key != "routing") reordered[key] = std::move(value);
    }
    root = std::move(reordered);
  }
  auto& routing = root["routing"];
  if (routing.contains("rules") && routing["rules"].is_array()) {
    for (const auto& rule : routing["rules"]) rules.push_back(rule);
  }
  rules.push_back({{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", "proxy"}});
  routing["rules"] = std::move(rules);
}

// The same rules as text, for a configuration that is not plain JSON (the core accepts
// comments, for one): without the DNS redirection, which needs the tree.
void AddRoutingRulesAsText(std::string& text, const std::string& server) {
  const std::string kind = IsDottedQuadText(server) ? "ip" : "domain";
  // The address came out of the text: written back as a JSON string, so a quote or a
  // backslash in it can neither break nor change the configuration.
  InsertAfterFirstBrace(text,
                        "\n\"routing\": {\n  \"domainStrategy\": \"IPIfNonMatch\",\n  "
                        "\"rules\": [\n    {\n      \"type\": \"field\",\n      \"inboundTag\": "
                        "[\"api\"],\n      \"outboundTag\": \"api\"\n    },\n    {\n      "
                        "\"type\": \"field\",\n      \"" +
                            kind + "\": [" + JsonString(server) +
                            "],\n      \"outboundTag\": \"direct\"\n    },\n    {\n      "
                            "\"type\": \"field\",\n      \"network\": \"tcp,udp\",\n      "
                            "\"outboundTag\": \"proxy\"\n    }\n  ]\n},");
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

std::string InjectApiConfig(const std::string& config,
                            const std::vector<std::string>& server_addresses, const Log& log) {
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
  if (server.empty()) return text;
  auto root = nlohmann::ordered_json::parse(text, nullptr, false);
  if (root.is_object()) {
    AddRulesToTree(root, server);
    PinServerAddresses(root, server, server_addresses);
    text = root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } else {
    log("VPN Service: WARNING - the configuration is not plain JSON; DNS queries through the "
        "tunnel and the server's name are left to the configuration");
    AddRoutingRulesAsText(text, server);
  }
  log("VPN Service: Added routing rules - VPN server (" + server +
      ") -> direct, DNS -> the core's DNS, all other -> proxy");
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

}  // namespace corvane::tun_config
