// Systems whose tunnel has no helper yet: the tunnel mode needs the rights itself.
#include "tunnel_helper.h"

namespace corvane::platform {

std::unique_ptr<HelperTunnel> OpenHelperTunnel(const std::vector<std::string>& /*servers*/,
                                               const std::vector<std::string>& /*dns_servers*/,
                                               HelperFailure* failure, std::string* detail) {
  *failure = HelperFailure::kUnavailable;
  *detail = "this system has no tunnel helper";
  return nullptr;
}

}  // namespace corvane::platform
