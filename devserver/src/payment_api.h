#pragma once

#include "http_types.h"
#include "server_context.h"

namespace devserver {

// POST /vpn/create.php {"appwriteJwt","planId","amountToman","renewalSubscriptionId"?}:
// checks the token, the plan and its price, records a pending payment and answers
// {"ok": true, "paymentUrl", "trackId", "orderId"}. Refusals answer {"ok": false, "code",
// "message"} with a 4xx status.
HttpResponse createPayment(ServerContext& context, const HttpRequest& request);

// The gateway's pages for one payment: GET /start/{trackId} shows it, POST
// /start/{trackId}/pay pays it (granting or renewing the subscription once), POST
// /start/{trackId}/cancel drops it. Answers JSON when the request accepts JSON, else HTML.
HttpResponse gatewayPage(ServerContext& context, const HttpRequest& request, const QString& trackId,
                         const QString& action);

}  // namespace devserver
