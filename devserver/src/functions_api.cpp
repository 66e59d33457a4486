/*
 * Runs a server function synchronously inside the HTTP request and answers with an execution
 * record. createExecution looks the id up in a fixed table and enforces that function's execute
 * permission. It then turns the JSON input's body, path, method and headers into a FunctionCall
 * and calls the handler with the shared ServerContext. Finally it wraps the reply, or a caught
 * exception, in the execution JSON.
 */
#include "functions_api.h"

#include "account_api.h"
#include "api_error.h"
#include "otp_functions.h"
#include "provision_function.h"
#include "request_log.h"
#include "secrets.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QtGlobal>

#include <exception>

namespace devserver {
namespace {

// 10 MiB, that is 10,485,760 bytes, measured on the UTF-8 encoded body.
constexpr qsizetype kMaxBodyBytes = 10 * 1024 * 1024;

struct FunctionDefinition {
  FunctionHandler handler;
  bool usersOnly = false;  // execute permission "users" rather than "any"
};

std::optional<FunctionDefinition> findFunction(const QString& id) {
  // Only vpn-provision needs a signed-in caller; the other four functions accept guests.
  if (id == QLatin1String("vpn-provision")) return FunctionDefinition{runVpnProvision, true};
  if (id == QLatin1String("send-otp")) return FunctionDefinition{runSendOtp, false};
  if (id == QLatin1String("verify-otp")) return FunctionDefinition{runVerifyOtp, false};
  if (id == QLatin1String("complete-registration")) {
    return FunctionDefinition{runCompleteRegistration, false};
  }
  if (id == QLatin1String("complete-password-reset-id")) {
    return FunctionDefinition{runCompletePasswordReset, false};
  }
  return std::nullopt;
}

[[noreturn]] void invalidArgument(const QString& message) {
  throw ApiError(400, QStringLiteral("general_argument_invalid"), message);
}

HeaderList readHeaders(const QJsonValue& value) {
  static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9-]+$"));
  HeaderList headers;
  // An absent or null headers value means no headers; any other non-object is refused.
  if (value.isUndefined() || value.isNull()) return headers;
  if (!value.isObject())
    invalidArgument(QStringLiteral("Invalid `headers` param: must be an object"));
  const QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // The prefix check runs on the lowercased name, so mixed-case spellings of x-appwrite- are
    // refused too.
    if (!name.match(it.key()).hasMatch() ||
        it.key().toLower().startsWith(QLatin1String("x-appwrite-"))) {
      invalidArgument(
          QStringLiteral("Invalid `headers` param: header names may only hold "
                         "letters, digits and hyphens and may not start with "
                         "x-appwrite-"));
    }
    // Names are stored lowercased. Values go through QVariant to text, so a number or boolean
    // value is recorded as its string form.
    headers.append({it.key().toLower().toUtf8(), it.value().toVariant().toString().toUtf8()});
  }
  return headers;
}

QJsonArray headersToJson(const HeaderList& headers) {
  QJsonArray array;
  for (const auto& [name, value] : headers) {
    array.append(
        QJsonObject{{"name", QString::fromUtf8(name)}, {"value", QString::fromUtf8(value)}});
  }
  return array;
}

}  // namespace

HttpResponse createExecution(ServerContext& context, const HttpRequest& request,
                             const Caller& caller, const QString& functionId) {
  const auto function = findFunction(functionId);
  if (!function) {
    throw ApiError(404, QStringLiteral("function_not_found"),
                   QStringLiteral("Function with the requested ID could not be found."));
  }
  // Runs after the lookup, so an unknown id is 404 even for a guest. Runs before the input is
  // read, so a guest gets 401 whatever it sends.
  if (function->usersOnly && caller.isGuest()) {
    throw ApiError(401, QStringLiteral("user_unauthorized"),
                   QStringLiteral("The current user is not authorized to perform the requested "
                                  "action."));
  }
  const QJsonObject input = requestObject(request);
  const QJsonValue bodyValue = input.value("body");
  if (!bodyValue.isUndefined() && !bodyValue.isNull() && !bodyValue.isString()) {
    invalidArgument(QStringLiteral("Invalid `body` param: must be a string"));
  }
  FunctionCall call;
  call.userId = caller.userId;
  // A missing or null body becomes an empty body.
  call.body = bodyValue.toString().toUtf8();
  // Checked after UTF-8 encoding, so the limit counts bytes, not characters.
  if (call.body.size() > kMaxBodyBytes) {
    invalidArgument(QStringLiteral("Invalid `body` param: at most 10 MiB"));
  }
  call.path = input.value("path").toString(QStringLiteral("/"));
  // Path defaults to "/" and method to POST; the method is uppercased, so "get" is recorded as
  // GET.
  call.method = input.value("method").toString(QStringLiteral("POST")).toUpper();
  call.headers = readHeaders(input.value("headers"));
  call.peerAddress = request.peerAddress;
  const bool async = input.value("async").toBool(false);

  QElapsedTimer timer;
  timer.start();
  // $createdAt comes from the adjustable clock before the handler runs and $updatedAt from after
  // it, while duration uses the real elapsed time.
  const QDateTime started = context.clock.now();
  FunctionReply reply;
  bool crashed = false;
  try {
    reply = function->handler(context, call);
  } catch (const std::exception& error) {
    // The function failed on its own; the caller sees a failed execution, the reason goes
    // only to our log.
    qWarning("[devserver] function %s failed: %s", qPrintable(loggableText(functionId)),
             qPrintable(loggableText(QString::fromUtf8(error.what()))));
    // Only exceptions derived from std::exception are caught here; they turn into a 500 reply with
    // no body.
    reply = FunctionReply{500, {}};
    crashed = true;
  }

  const QString created = formatBackendDate(started);
  // Marked failed when the handler threw or answered 500 or above; a 4xx reply still counts as
  // completed.
  const QJsonObject execution{
      {"$id", randomHexId()},
      {"$createdAt", created},
      {"$updatedAt", formatBackendDate(context.clock.now())},
      {"$permissions", QJsonArray{}},
      {"functionId", functionId},
      {"trigger", "http"},
      {"status", (crashed || reply.status >= 500) ? "failed" : "completed"},
      {"requestMethod", call.method},
      {"requestPath", call.path},
      {"requestHeaders", headersToJson(call.headers)},
      {"responseStatusCode", reply.status},
      {"responseBody", QString::fromUtf8(reply.body)},
      {"responseHeaders", headersToJson({{"content-type", "application/json"}})},
      {"logs", ""},
      {"errors", ""},
      {"duration", static_cast<double>(timer.nsecsElapsed()) / 1e9},
      {"scheduledAt", QJsonValue::Null}};
  // async only changes the status to 202; the handler has already run by this point.
  return HttpResponse::json(async ? 202 : 201, execution);
}

}  // namespace devserver
