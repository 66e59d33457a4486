// Measures how long a URL takes to answer through a local SOCKS5 proxy (the core's inbound).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

struct ProbeUrl {
  bool https = false;
  std::string host;
  uint16_t port = 0;
  std::string path;  // with the query, "/" when empty
};

// Reads an http:// or https:// URL; nothing for anything else.
std::optional<ProbeUrl> ParseProbeUrl(const std::string& url);

// Milliseconds from the connection to the proxy until the answer's headers have arrived
// (https: the server's first TLS record), or -1 on failure or after `timeout`.
int MeasureDelayThroughSocks(uint16_t socks_port, const std::string& url,
                             std::chrono::milliseconds timeout);

}  // namespace corvane
