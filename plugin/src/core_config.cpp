#include "core_config.h"

#include <algorithm>
#include <set>

#include "network.h"
#include "tun_network.h"

namespace corvane {
namespace {

using Json = CoreConfig::Json;

// The value of `key` as text; empty when `object` is not an object or the value not text.
std::string TextAt(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The member `key` of `object` as an object, made (or replaced) when it is something else.
Json& ObjectAt(Json& object, const char* key) {
  Json& member = object[key];
  if (!member.is_object()) member = Json::object();
  return member;
}

// The member `key` of `object` when it is an array; nullptr otherwise.
Json* ArrayAt(Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}
const Json* ArrayAt(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_array() ? &*it : nullptr;
}

// A port as the core takes it: a number, or a string of digits; 0 for anything else.
uint16_t PortOf(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto port = value.get<uint64_t>();
    return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
  }
  if (value.is_string()) {
    const auto text = value.get<std::string>();
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
      return 0;
    }
    const unsigned long port = std::stoul(text);
    return port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
  }
  return 0;
}

bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

bool IsProxyProtocol(const std::string& protocol) {
  return protocol == "vless" || protocol == "vmess" || protocol == "trojan" ||
         protocol == "shadowsocks";
}

}  // namespace

bool IsBalanced(const std::string& config) {
  long braces = 0;
  long brackets = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : config) {
    if (escaped) {
      escaped = false;
      continue;
    }
    if (c == '\\') {
      escaped = true;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (!in_string) {
      if (c == '{') ++braces;
      if (c == '}') --braces;
      if (c == '[') ++brackets;
      if (c == ']') --brackets;
      if (braces < 0 || brackets < 0) return false;
    }
  }
  return braces == 0 && brackets == 0 && !in_string;
}

PortProbe SystemPortProbe() { return {platform::IsPortFree, platform::FindFreePort}; }

uint16_t LoopbackListenPort(const std::string& listen) {
  for (const char* host : {"127.0.0.1:", "localhost:"}) {
    const std::string prefix = host;
    if (listen.rfind(prefix, 0) == 0) return PortOf(Json(listen.substr(prefix.size())));
  }
  return 0;
}

std::optional<CoreConfig> CoreConfig::Parse(const std::string& text, std::string* error) {
  Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  if (!root.is_object()) {
    if (error) *error = "the configuration is not a JSON object";
    return std::nullopt;
  }
  return CoreConfig(std::move(root));
}

std::string CoreConfig::Text() const {
  return root_.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<LocalInbound> CoreConfig::SocksInbound() {
  Json* inbounds = ArrayAt(root_, "inbounds");
  if (!inbounds) return std::nullopt;
  Json* found = nullptr;
  for (auto& inbound : *inbounds) {
    const std::string tag = TextAt(inbound, "tag");
    if (tag == "in_proxy" || tag == "socks-in" || tag == "socks") {
      found = &inbound;
      break;
    }
  }
  for (auto it = inbounds->begin(); !found && it != inbounds->end(); ++it) {
    if (TextAt(*it, "protocol") == "socks") found = &*it;
  }
  if (!found) return std::nullopt;
  const uint16_t port = found->contains("port") ? PortOf((*found)["port"]) : 0;
  if (port == 0) return std::nullopt;
  if (TextAt(*found, "tag").empty()) (*found)["tag"] = "socks-in";
  return LocalInbound{TextAt(*found, "tag"), port};
}

std::string CoreConfig::ServerAddress() const {
  const Json* outbounds = ArrayAt(root_, "outbounds");
  if (!outbounds) return {};
  for (const auto& outbound : *outbounds) {
    if (!IsProxyProtocol(TextAt(outbound, "protocol")) || !outbound.contains("settings")) continue;
    const Json& settings = outbound["settings"];
    std::vector<std::string> candidates;
    for (const char* list : {"vnext", "servers"}) {
      if (const Json* entries = ArrayAt(settings, list)) {
        for (const auto& entry : *entries) candidates.push_back(TextAt(entry, "address"));
      }
    }
    candidates.push_back(TextAt(settings, "address"));
    for (const auto& address : candidates) {
      if (!address.empty() && !IsLoopback(address)) return address;
    }
  }
  return {};
}

void CoreConfig::MoveBusyListenPorts(const PortProbe& ports) {
  Json* inbounds = ArrayAt(root_, "inbounds");
  if (!inbounds) return;
  // Each listening place: the inbound and whether its port sits in "listen".
  struct Place {
    Json* inbound;
    bool in_listen;
    uint16_t port;
  };
  std::vector<Place> places;
  std::set<uint16_t> taken;  // ports already used in this configuration, given or kept
  for (auto& inbound : *inbounds) {
    if (!inbound.is_object()) continue;
    if (inbound.contains("port")) {
      if (const uint16_t port = PortOf(inbound["port"])) places.push_back({&inbound, false, port});
    }
    if (const uint16_t port = LoopbackListenPort(TextAt(inbound, "listen"))) {
      places.push_back({&inbound, true, port});
    }
  }
  for (const auto& place : places) taken.insert(place.port);
  for (const auto& place : places) {
    if (ports.is_free(place.port)) continue;
    uint16_t replacement = 0;
    for (int attempt = 0; attempt < 8 && replacement == 0; ++attempt) {
      const uint16_t candidate = ports.find_free();
      if (candidate == 0) break;
      if (!taken.count(candidate)) replacement = candidate;
    }
    if (replacement == 0) continue;
    taken.insert(replacement);
    if (place.in_listen) {
      (*place.inbound)["listen"] = "127.0.0.1:" + std::to_string(replacement);
    } else {
      (*place.inbound)["port"] = replacement;
    }
  }
}

void CoreConfig::CountTraffic() {
  ObjectAt(root_, "stats");
  Json& system = ObjectAt(ObjectAt(root_, "policy"), "system");
  for (const char* counter : {"statsInboundUplink", "statsInboundDownlink", "statsOutboundUplink",
                              "statsOutboundDownlink"}) {
    system[counter] = true;
  }
}

void CoreConfig::ServeMetrics(const MetricsEndpoint& endpoint) {
  if (endpoint.socket.empty() && endpoint.user.empty()) {
    root_["metrics"] =
        Json{{"tag", "metrics"}, {"listen", "127.0.0.1:" + std::to_string(endpoint.port)}};
    return;
  }
  root_["metrics"] = Json{{"tag", "metrics_out"}};
  Json& inbounds = root_["inbounds"];
  if (!inbounds.is_array()) inbounds = Json::array();
  if (!endpoint.socket.empty()) {
    inbounds.push_back(
        {{"tag", "metrics_in"}, {"listen", endpoint.socket + ",0600"}, {"protocol", "http"}});
  } else {
    inbounds.push_back(
        {{"tag", "metrics_in"},
         {"listen", "127.0.0.1"},
         {"port", endpoint.port},
         {"protocol", "http"},
         {"settings",
          {{"accounts", Json::array({{{"user", endpoint.user}, {"pass", endpoint.password}}})}}}});
  }
  Json& routing = ObjectAt(root_, "routing");
  Json& rules = routing["rules"];
  if (!rules.is_array()) rules = Json::array();
  rules.insert(rules.begin(), Json{{"type", "field"},
                                   {"inboundTag", Json::array({"metrics_in"})},
                                   {"outboundTag", "metrics_out"}});
}

void CoreConfig::KeepNoAccessLog() { ObjectAt(root_, "log")["access"] = "none"; }

void CoreConfig::RequireSocksPassword(const std::string& tag, const std::string& user,
                                      const std::string& password) {
  Json* inbounds = ArrayAt(root_, "inbounds");
  if (!inbounds) return;
  for (auto& inbound : *inbounds) {
    if (TextAt(inbound, "tag") != tag) continue;
    Json& settings = ObjectAt(inbound, "settings");
    settings["auth"] = "password";
    settings["accounts"] = Json::array({{{"user", user}, {"pass", password}}});
  }
}

void CoreConfig::PinServerAddresses(const std::string& server,
                                    const std::vector<std::string>& addresses) {
  // The core reaches the VPN server without asking any DNS server: once the tunnel is the
  // default way, such a query would go into the tunnel, which needs the server first. The
  // server's name is pinned to the addresses resolved before the start (IPv4 where there
  // are any), and the outbounds to it resolve through the core's own DNS, which answers
  // pinned names itself. TLS server names and host headers still carry the name.
  std::vector<std::string> v4, v6;
  for (const auto& address : addresses) {
    (address.find(':') == std::string::npos ? v4 : v6).push_back(address);
  }
  const auto& pinned = v4.empty() ? v6 : v4;
  if (pinned.empty() || std::find(addresses.begin(), addresses.end(), server) != addresses.end()) {
    return;  // nothing resolved, or the server is given as an address already
  }
  ObjectAt(ObjectAt(root_, "dns"), "hosts")[server] = pinned;
  Json* outbounds = ArrayAt(root_, "outbounds");
  if (!outbounds) return;
  auto names_server = [&server](const Json& settings, const char* list) {
    const Json* entries = ArrayAt(settings, list);
    return entries && std::any_of(entries->begin(), entries->end(), [&](const Json& entry) {
             return TextAt(entry, "address") == server;
           });
  };
  for (auto& outbound : *outbounds) {
    if (!outbound.is_object() || !outbound.contains("settings")) continue;
    const Json& settings = outbound["settings"];
    if (!(names_server(settings, "vnext") || names_server(settings, "servers") ||
          TextAt(settings, "address") == server)) {
      continue;
    }
    Json& sockopt = ObjectAt(ObjectAt(outbound, "streamSettings"), "sockopt");
    if (!sockopt.contains("domainStrategy")) {
      sockopt["domainStrategy"] = v4.empty() ? "UseIPv6" : "UseIPv4";
    }
  }
}

void CoreConfig::RouteForTunnel(const std::string& server,
                                const std::vector<std::string>& server_addresses) {
  if (Json* inbounds = ArrayAt(root_, "inbounds")) {
    for (auto& inbound : *inbounds) {
      if (TextAt(inbound, "listen") == "[::1]") inbound["listen"] = "127.0.0.1";
    }
  }
  Json& dns = ObjectAt(root_, "dns");
  if (!ArrayAt(dns, "servers")) dns["servers"] = Json::array({"8.8.8.8", "1.1.1.1"});
  if (server.empty()) return;

  // The VPN server direct (a name is matched whole: a bare domain would also match its
  // subdomains, which would then leave outside the tunnel); DNS queries that come through
  // the tunnel to the core's own DNS (its servers are reached through the tunnel, so
  // whatever resolver the system names, no query leaves outside it); then the
  // configuration's own rules; everything else through "proxy".
  const bool address = platform::IsIpAddress(server);
  Json rules =
      Json::array({{{"type", "field"},
                    {address ? "ip" : "domain", Json::array({address ? server : "full:" + server})},
                    {"outboundTag", "direct"}}});
  const auto socks = SocksInbound();
  if (Json* outbounds = ArrayAt(root_, "outbounds"); socks && outbounds) {
    const bool has_dns_out = std::any_of(outbounds->begin(), outbounds->end(), [](const Json& o) {
      return TextAt(o, "tag") == "dns-out";
    });
    if (!has_dns_out) outbounds->push_back({{"tag", "dns-out"}, {"protocol", "dns"}});
    rules.push_back({{"type", "field"},
                     {"inboundTag", Json::array({socks->tag})},
                     {"port", "53"},
                     {"outboundTag", "dns-out"}});
  }
  Json& routing = ObjectAt(root_, "routing");
  if (!routing.contains("domainStrategy")) routing["domainStrategy"] = "IPIfNonMatch";
  if (const Json* own = ArrayAt(routing, "rules")) {
    for (const auto& rule : *own) rules.push_back(rule);
  }
  rules.push_back({{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", "proxy"}});
  routing["rules"] = std::move(rules);
  PinServerAddresses(server, server_addresses);
}

}  // namespace corvane
