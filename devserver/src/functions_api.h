#pragma once

#include "auth.h"
#include "function_types.h"
#include "http_types.h"
#include "server_context.h"

namespace devserver {

// POST /v1/functions/{functionId}/executions: runs one of our server functions
// synchronously and answers the execution object.
HttpResponse createExecution(ServerContext& context, const HttpRequest& request,
                             const Caller& caller, const QString& functionId);

}  // namespace devserver
