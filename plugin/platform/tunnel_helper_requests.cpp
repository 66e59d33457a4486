// The helper's requests that read the same on every platform; each platform's client
// supplies only the transport (tunnel_helper_requests.h).
#include "tunnel_helper_requests.h"

namespace corvane::platform {
namespace {

namespace helper = tesmir::helper;

// The kill switch's requests: done, or false with its line.
bool AskForHold(const helper::Request& request, std::string* detail) {
  const auto reply = AskHelperOnce(request, detail);
  if (reply && !reply->ok()) *detail = RefusalDetail(*reply);
  return reply && reply->ok();
}

}  // namespace

HelperFailure FailureOf(const helper::Reply& reply) {
  return reply.refusal == helper::Refusal::kNotAllowed ? HelperFailure::kNotAllowed
         : reply.refusal == helper::Refusal::kBusy     ? HelperFailure::kBusy
                                                       : HelperFailure::kFailed;
}

std::string RefusalDetail(const helper::Reply& reply) {
  return "the " + std::string(kHelperName) + " refused (" +
         std::string(helper::RefusalCode(reply.refusal)) + "): " + reply.message;
}

bool HelperHoldTraffic(const std::vector<std::string>& servers,
                       const std::vector<std::string>& services, std::string* detail) {
  return AskForHold(helper::HoldRequest(servers, services), detail);
}

bool HelperReleaseTraffic(std::string* detail) {
  helper::Request request;
  request.kind = helper::RequestKind::kRelease;
  return AskForHold(request, detail);
}

std::optional<bool> HelperTrafficHeld(std::string* detail) {
  helper::Request request;
  request.kind = helper::RequestKind::kStatus;
  const auto reply = AskHelperOnce(request, detail);
  if (!reply) return std::nullopt;
  return reply->held;
}

}  // namespace corvane::platform
