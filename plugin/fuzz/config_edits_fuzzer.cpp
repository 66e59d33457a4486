// Any text through every edit the plug-in makes to a configuration before a start, in the
// order the two modes make them: nothing may throw or crash, and what is written back is
// a JSON object again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!corvane::IsBalanced(text)) return 0;
  auto config = corvane::CoreConfig::Parse(text, nullptr);
  if (!config) return 0;
  uint16_t next_port = 20000;
  const corvane::PortProbe probe{[](uint16_t port) { return port % 2 == 0; },
                                 [&next_port] { return next_port++; }};
  config->MoveBusyListenPorts(probe);
  const auto socks = config->SocksInbound();
  if (socks) config->RequireSocksPassword(socks->tag, "user", "password");
  config->CountTraffic();
  config->KeepNoAccessLog();
  config->ServeMetrics({size % 2 ? "/run/user/1/corvane/metrics.sock" : "", 23456});
  const std::string server = config->ServerAddress();
  config->RouteForTunnel(server, {"203.0.113.7", "2001:db8::7", server});
  if (!corvane::CoreConfig::Parse(config->Text(), nullptr)) std::abort();
  return 0;
}
