// The tunnel mode's edits of a configuration text, made on the text (not a parsed tree)
// so that everything the user's configuration holds passes through unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane::tun_config {

using Log = std::function<void(const std::string& line)>;

// The address of the VPN server the configuration talks to; empty when none is found.
// Loopback addresses are passed over. Logs the address found, never the configuration.
std::string ExtractServerAddress(const std::string& config, const Log& log);

// Adds the statistics API (inbound on 127.0.0.1:10086), the counters, DNS servers and the
// routing rules the tunnel needs: the VPN server and the two DNS servers go direct,
// everything else through "proxy". A configuration with a routing block of its own keeps
// it, with these rules around its own.
std::string InjectApiConfig(const std::string& config, const Log& log);

// The port of the configuration's SOCKS inbound, 10808 when none is found. Logs how it
// was found.
uint16_t FindSocksPort(const std::string& config, const Log& log);

// The bytes the "proxy" outbound sent and received, from the output of
// "xray api statsquery". An output without counters gives 0 and 0.
void ParseTrafficCounters(const std::string& output, int64_t& up, int64_t& down);

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);

}  // namespace corvane::tun_config
