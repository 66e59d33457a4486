// Loopback port tests and name resolution.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane::platform {

// True when a TCP socket can bind 127.0.0.1:`port` right now. The port may be taken
// again by the time someone else binds it.
bool IsPortFree(uint16_t port);

// A port the system hands out for 127.0.0.1, or 0 when none can be had.
uint16_t FindFreePort();

// True when something accepts a TCP connection on `host`:`port` within `timeout`.
// Used to tell that a child really serves.
bool CanConnect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

// The first IPv4 address of `host` in dotted form; a dotted quad is returned as it is;
// empty when it can't be resolved.
std::string ResolveToIPv4(const std::string& host);

}  // namespace corvane::platform
