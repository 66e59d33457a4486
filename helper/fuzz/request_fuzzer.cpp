// Any bytes through the helper's request parser (and the reply parser, which reads what a
// helper sends). A request that passes must read back the same after being written again:
// the helper acts on exactly what it checked. A hold request that passes must build the
// kill switch's ruleset: the builder refuses nothing the parser let through.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "helper_protocol.h"
#include "kill_switch_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tesmir::helper;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ParseReply(text);
  const auto request = ParseRequest(text, nullptr);
  if (!request) return 0;
  const auto again = ParseRequest(FormatRequest(*request), nullptr);
  if (!again || again->kind != request->kind || again->servers != request->servers ||
      again->dns_servers != request->dns_servers || again->services != request->services) {
    std::abort();
  }
  if (request->kind == RequestKind::kHold &&
      !KillSwitchRuleset(request->servers, request->services, {}, nullptr)) {
    std::abort();
  }
  return 0;
}
