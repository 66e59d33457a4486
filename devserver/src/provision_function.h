#pragma once

#include "function_types.h"

namespace devserver {

// The "vpn-provision" server function. Its body names an "action": get_or_create, revoke,
// list_active_subscriptions, list_devices or activate_free_plan. Success answers a 2xx
// object with "ok": true; a refusal answers {"ok": false, "code", "message"} with a 4xx
// status. The caller is always a signed-in user.
FunctionReply runVpnProvision(ServerContext& context, const FunctionCall& call);

}  // namespace devserver
