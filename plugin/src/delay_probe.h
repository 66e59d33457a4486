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

// The user name and password a SOCKS5 proxy asks for.
struct SocksLogin {
  std::string user;
  std::string password;
};

// A connection to `host`:`port` through the SOCKS5 proxy on 127.0.0.1:`socks_port`
// (with `login` where the proxy asks for one; the proxy resolves the name); null on
// failure or time-out.
std::unique_ptr<platform::TcpStream> OpenThroughSocks(uint16_t socks_port, const std::string& host,
                                                      uint16_t port,
                                                      std::chrono::milliseconds timeout,
                                                      const SocksLogin* login = nullptr);

// Milliseconds from the connection to the proxy until the answer's headers have arrived
// (https: the server's first TLS record), or -1 on failure or after `timeout`.
int MeasureDelayThroughSocks(uint16_t socks_port, const std::string& url,
                             std::chrono::milliseconds timeout, const SocksLogin* login = nullptr);

// A user name and password no one can guess, new for each run of a core.
SocksLogin RandomSocksLogin();

}  // namespace corvane
