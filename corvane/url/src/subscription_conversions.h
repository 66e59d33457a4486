// Conversions of Clash proxies and sing-box outbounds into share links or whole documents.
#pragma once

#include <optional>
#include <string>

#include "corvane/url/json.h"
#include "proxy_values.h"

namespace corvane::url {

// A share link for the VLESS, VMess, Trojan, Shadowsocks and SOCKS kinds; nothing for other
// kinds or when a required field is missing.
std::optional<std::string> clashLink(const Json& proxy);
std::optional<std::string> singBoxLink(const Json& outbound);

// A whole Xray document for the HTTP, WireGuard and Hysteria2 kinds; nothing otherwise.
std::optional<Json> clashDocument(const Json& proxy);
std::optional<Json> singBoxDocument(const Json& outbound);

// Shadowsocks and SOCKS links, written alike for Clash proxies and sing-box outbounds.
std::optional<std::string> shadowsocksLink(const ProxyValues& proxy);
std::optional<std::string> socksLink(const ProxyValues& proxy);

}  // namespace corvane::url
