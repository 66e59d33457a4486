// Measures how long a URL takes to answer through a local SOCKS5 proxy (the core's inbound).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "network.h"

namespace corvane {

struct ProbeUrl {
  bool https = false;
  std::string host;
  uint16_t port = 0;
  std::string path;  // with the query, "/" when empty
};

// Reads an http:// or https:// URL; nothing for anything else.
std::optional<ProbeUrl> ParseProbeUrl(const std::string& url);

// A connection to `host`:`port` through the SOCKS5 proxy on 127.0.0.1:`socks_port`
// (no authentication; the proxy resolves the name); null on failure or time-out.
std::unique_ptr<platform::TcpStream> OpenThroughSocks(uint16_t socks_port, const std::string& host,
                                                      uint16_t port,
                                                      std::chrono::milliseconds timeout);

// Milliseconds from the connection to the proxy until the answer's headers have arrived
// (https: the server's first TLS record), or -1 on failure or after `timeout`.
int MeasureDelayThroughSocks(uint16_t socks_port, const std::string& url,
                             std::chrono::milliseconds timeout);

}  // namespace corvane
