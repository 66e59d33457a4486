#pragma once

#include "auth.h"
#include "http_types.h"
#include "server_context.h"

namespace devserver {

// The account operations: GET /v1/account, POST /v1/account/sessions/email,
// DELETE /v1/account/sessions/current, POST /v1/account/jwts.
HttpResponse getAccount(ServerContext& context, const HttpRequest& request, const Caller& caller);
HttpResponse createEmailSession(ServerContext& context, const HttpRequest& request,
                                const Caller& caller);
HttpResponse deleteCurrentSession(ServerContext& context, const HttpRequest& request,
                                  const Caller& caller);
HttpResponse createJwt(ServerContext& context, const HttpRequest& request, const Caller& caller);

// Shared checks of account input.
bool isValidEmail(const QString& email);
bool isValidPassword(const QString& password);  // 8 to 256 characters

// A request body as a JSON object; throws 400 general_argument_invalid otherwise.
QJsonObject requestObject(const HttpRequest& request);

}  // namespace devserver
