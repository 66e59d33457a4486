#pragma once

#include "http_types.h"
#include "server_context.h"

namespace devserver {

inline const QString kProtocolVersion = QStringLiteral("1.7.4");

// Answers one request: the REST routes under /v1, the payment endpoint, the gateway pages
// and (when enabled) the test endpoints. Never throws: every failure becomes a reply.
HttpResponse routeRequest(ServerContext& context, const HttpRequest& request);

}  // namespace devserver
