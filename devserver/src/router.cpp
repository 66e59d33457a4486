/*
 * Dispatches each request by path. /v1/ paths go through project, origin and caller checks and
 * then to the account, locale, document and function handlers. /vpn/create.php and /start/ go to
 * the payment handlers, and /__test/ goes to the test handler only when test endpoints are
 * enabled. Anything unmatched throws a 404 ApiError, and routeRequest turns ApiError and
 * std::exception into JSON error replies, logging only the unexpected exceptions.
 */
#include "router.h"

#include "account_api.h"
#include "api_error.h"
#include "auth.h"
#include "database_api.h"
#include "functions_api.h"
#include "locale_api.h"
#include "payment_api.h"
#include "request_log.h"
#include "test_api.h"

#include <exception>

namespace devserver {
namespace {

// The body carries the HTTP status as "code", the error's type and kProtocolVersion; any headers
// the error holds are appended to the reply.
HttpResponse errorReply(const ApiError& error) {
  HttpResponse response =
      HttpResponse::json(error.status(), QJsonObject{{"message", error.message()},
                                                     {"code", error.status()},
                                                     {"type", error.type()},
                                                     {"version", kProtocolVersion}});
  response.headers.append(error.headers());
  return response;
}

[[noreturn]] void routeNotFound() {
  throw ApiError(404, QStringLiteral("general_route_not_found"),
                 QStringLiteral("The requested route was not found. Please refer to the API docs "
                                "and try again."));
}

void checkProject(const ServerContext& context, const HttpRequest& request) {
  const QString project = QString::fromUtf8(request.header("x-appwrite-project"));
  if (project != context.options.projectId) {
    throw ApiError(404, QStringLiteral("project_not_found"),
                   QStringLiteral("Project with the requested ID could not be found. Please check "
                                  "the value of the X-Appwrite-Project header."));
  }
}

// A browser's Origin must belong to a registered platform; clients without one pass.
void checkOrigin(const ServerContext& context, const HttpRequest& request) {
  // GET is exempt, and so is any request without an Origin header; the rest must match an entry of
  // allowedOrigins exactly, so a difference in scheme, port or trailing slash is refused.
  if (request.method == QLatin1String("GET") || !request.hasHeader("origin")) return;
  const QString origin = QString::fromUtf8(request.header("origin"));
  if (!context.options.allowedOrigins.contains(origin)) {
    throw ApiError(403, QStringLiteral("general_unknown_origin"),
                   QStringLiteral("Invalid Origin. Register your new client (%1) as a new "
                                  "platform on your project console dashboard")
                       .arg(origin));
  }
}

HttpResponse routeApi(ServerContext& context, const HttpRequest& request) {
  // The checks run before routing, so an unknown route with a wrong project answers
  // project_not_found, not route_not_found; resolveCaller runs for every /v1 request.
  checkProject(context, request);
  checkOrigin(context, request);
  const Caller caller = resolveCaller(context, request);
  // mid(4) drops the leading "/v1/": "/v1/functions/abc/executions" gives
  // ["functions","abc","executions"], while a trailing slash adds an empty last part, so
  // "/v1/locale/" no longer matches.
  const QStringList parts = request.path.mid(4).split(QLatin1Char('/'));  // after "/v1/"
  const QString& method = request.method;

  if (parts.value(0) == QLatin1String("account")) {
    // rest rejoins the parts after "account", so "/v1/account" gives an empty rest; account paths
    // that match none of these fall through to the later checks and end in 404.
    const QString rest = parts.mid(1).join(QLatin1Char('/'));
    if (method == QLatin1String("GET") && rest.isEmpty()) {
      return getAccount(context, request, caller);
    }
    if (method == QLatin1String("POST") && rest == QLatin1String("sessions/email")) {
      return createEmailSession(context, request, caller);
    }
    if (method == QLatin1String("DELETE") && rest == QLatin1String("sessions/current")) {
      return deleteCurrentSession(context, request, caller);
    }
    if (method == QLatin1String("POST") &&
        (rest == QLatin1String("jwts") || rest == QLatin1String("jwt"))) {
      return createJwt(context, request, caller);
    }
  }
  if (method == QLatin1String("GET") && parts.size() == 1 && parts[0] == QLatin1String("locale")) {
    return getLocale(request);
  }
  // databases/{db}/collections/{collection}/documents
  if (method == QLatin1String("GET") && parts.size() == 5 &&
      parts[0] == QLatin1String("databases") && parts[2] == QLatin1String("collections") &&
      parts[4] == QLatin1String("documents")) {
    return listDocuments(context, request, caller, parts[1], parts[3]);
  }
  // functions/{id}/executions
  if (method == QLatin1String("POST") && parts.size() == 3 &&
      parts[0] == QLatin1String("functions") && parts[2] == QLatin1String("executions")) {
    return createExecution(context, request, caller, parts[1]);
  }
  routeNotFound();
}

HttpResponse routeAny(ServerContext& context, const HttpRequest& request) {
  const QString& path = request.path;
  if (path.startsWith(QLatin1String("/v1/"))) return routeApi(context, request);
  // Only POST reaches createPayment; other methods on this path end in 404.
  if (path == QLatin1String("/vpn/create.php") && request.method == QLatin1String("POST")) {
    return createPayment(context, request);
  }
  if (path.startsWith(QLatin1String("/start/"))) {
    // mid(7) drops "/start/": "/start/abc/pay" gives trackId "abc" and action "pay", and
    // "/start/abc" gives an empty action; "/start/" or a third segment ends in 404.
    const QStringList parts = path.mid(7).split(QLatin1Char('/'));
    if (parts.size() <= 2 && !parts[0].isEmpty()) {
      return gatewayPage(context, request, parts[0], parts.value(1));
    }
  }
  // With testEndpoints off, these paths answer the same 404 as any unknown route.
  if (context.options.testEndpoints && path.startsWith(QLatin1String("/__test/"))) {
    return testEndpoint(context, request);
  }
  routeNotFound();
}

}  // namespace

HttpResponse routeRequest(ServerContext& context, const HttpRequest& request) {
  try {
    return routeAny(context, request);
  } catch (const ApiError& error) {
    return errorReply(error);
  } catch (const std::exception& error) {
    // Method, path and exception text are escaped before logging, while the client only gets a
    // generic 500 with no detail.
    qWarning("[devserver] %s %s failed: %s", qPrintable(loggableText(request.method)),
             qPrintable(loggableText(request.path)),
             qPrintable(loggableText(QString::fromUtf8(error.what()))));
    return errorReply(
        ApiError(500, QStringLiteral("general_server_error"), QStringLiteral("Server Error")));
  }
}

}  // namespace devserver
