// Pieces the share-link kinds share.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/url/stream_settings.h"
#include "share_uri.h"

namespace corvane::url {

[[noreturn]] void throwInvalidUrl();

// Parses the link after checking that it starts with one of the prefixes (exact, lower case);
// throws ArgumentError("url is invalid") otherwise.
ShareUri requireShareUri(std::string_view url, std::initializer_list<std::string_view> prefixes);

// The transport parameters as VLESS, Trojan and Shadowsocks links name them ("type", default
// "tcp", and the rest by their own names).
TransportOptions transportOptionsFromQuery(const ShareUri& uri);

// "pcs", else "pinnedPeerCertSha256"; "vcn", else "verifyPeerCertByName".
void readPinningFromQuery(const ShareUri& uri, TlsOptions& tls);

// User-info of Shadowsocks and SOCKS: percent-decoded, then Base64 when it reads as such, else
// the percent-decoded text itself.
std::string decodeUserInfo(std::string_view user_info);

// The legacy body after the scheme, up to the first "#" or "?", decoded as Base64; nothing when
// it does not decode.
std::optional<std::string> decodeLegacyBody(std::string_view url, std::string_view scheme_prefix);

// Splits "host:port" at the last ":" (when it is at index 1 or later and not last); the port is
// kept only when it reads as an integer.
void splitHostPort(std::string_view text, std::string& host, std::optional<int>& port);

}  // namespace corvane::url
