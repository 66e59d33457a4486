#pragma once

#include "http_types.h"
#include "server_context.h"

namespace devserver {

// Every request to a test endpoint carries this header with the value 1, and a Host naming this
// server on loopback; others get 403.
inline constexpr char kTestCallerHeader[] = "X-Devserver-Test";

// Test-only endpoints, served only with --test-endpoints:
//   GET  /__test/sms[?phone=09...]      the SMS messages sent, oldest first
//   POST /__test/clock {"advanceSeconds": N}   moves the server's clock forward
//   GET  /__test/vless-clients            uuids of the active devices, for a VLESS server
//   POST /__test/fail-after-ticket {"function": "complete-registration" |
//        "complete-password-reset-id"}    its next call uses up the ticket, then fails
HttpResponse testEndpoint(ServerContext& context, const HttpRequest& request);

}  // namespace devserver
