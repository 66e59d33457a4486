// What each platform's client of the helper supplies to the requests both platforms share
// (tunnel_helper_requests.cpp): its transport, and the name the log gives the helper.
#pragma once

#include <optional>
#include <string>

#include "helper_protocol.h"
#include "tunnel_helper.h"

namespace corvane::platform {

// "tunnel helper" (Linux) or "tunnel service" (Windows), as the log lines name it.
extern const char kHelperName[];

// One request on a connection of its own, closed after the reply; nullopt with `detail` when
// no helper answered or no well-formed reply came.
std::optional<tesmir::helper::Reply> AskHelperOnce(const tesmir::helper::Request& request,
                                                   std::string* detail);

// The failure and the log line of a refusing reply.
HelperFailure FailureOf(const tesmir::helper::Reply& reply);
std::string RefusalDetail(const tesmir::helper::Reply& reply);

}  // namespace corvane::platform
