// Text edits of an Xray JSON configuration, done on the text so that everything the user
// wrote stays as it was. Regular expressions run with RE2 (linear time).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The balance scan: braces and brackets outside strings each return to zero and never go
// below it, and no string is left open. An empty text passes.
bool IsBalanced(const std::string& config);

// Port tests, given so that tests can decide which ports count as busy.
struct PortProbe {
  std::function<bool(uint16_t)> is_free;
  std::function<uint16_t()> find_free;  // 0 when none
};
PortProbe SystemPortProbe();

// Moves ports the core would listen on and that are busy now to free ones: the "port" of
// each inbound and the port of a "listen": "127.0.0.1:N" address. Outbound ports (where
// the server is) are never touched. Returns the edited text.
std::string MoveBusyListenPorts(const std::string& config, const PortProbe& ports);

// Adds "policy" and "stats" blocks when the text has none, so the core counts traffic.
std::string InsertStatsAndPolicy(const std::string& config);

// Adds an "api" block (StatsService only) listening on 127.0.0.1:`port` unless the text has
// one: after the "log" object when there is one, else first in the root object.
// Returns nothing when the text already has an api block.
std::optional<std::string> InsertApiBlock(const std::string& config, uint16_t port);

// The host:port of the core's statistics API as the text gives it, or nothing.
std::optional<std::string> DetectApiAddress(const std::string& config);

// The local SOCKS port the core will listen on; 10807 when none is found.
uint16_t FindSocksPort(const std::string& config);

}  // namespace corvane
