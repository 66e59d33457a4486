// The tunnel mode's edits of a configuration text, made on the text (not a parsed tree)
// so that everything the user's configuration holds passes through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane::tun_config {

using Log = std::function<void(const std::string& line)>;

// The address of the VPN server the configuration talks to; empty when none is found.
// Loopback addresses are passed over. Logs the address found, never the configuration.
std::string ExtractServerAddress(const std::string& config, const Log& log);

// Adds the statistics API (inbound on 127.0.0.1:10086), the counters, DNS servers and the
// routing rules the tunnel needs: the VPN server goes direct, DNS queries that come
// through the tunnel go to the core's own DNS (8.8.8.8 and 1.1.1.1, reached through the
// tunnel), everything else through "proxy". A configuration with a routing block of its
// own keeps its rules between these. The server's name is pinned to `server_addresses`
// (resolved before the start), so the core never looks it up while the tunnel is up.
std::string InjectApiConfig(const std::string& config,
                            const std::vector<std::string>& server_addresses, const Log& log);

// The port of the configuration's SOCKS inbound, 10808 when none is found. Logs how it
// was found.
uint16_t FindSocksPort(const std::string& config, const Log& log);

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

}  // namespace corvane::tun_config
