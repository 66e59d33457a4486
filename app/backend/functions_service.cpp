/*
 * Starts a function execution with a POST of a JSON request to /functions/<id>/executions, built
 * from the body and whichever options are set. The reply is read leniently: each field comes from
 * the first of its alternative keys that is present. A null response body or error value becomes
 * an empty string.
 */
#include "backend/functions_service.h"

#include <QUrl>

#include "backend/appwrite_client.h"
#include "models/lenient_json.h"

namespace tesmir {

QCoro::Task<AppwriteExecution> FunctionsService::createExecution(std::string functionId,
                                                                 std::string body,
                                                                 ExecutionOptions options) {
  Json request = Json::object();
  request["body"] = body;
  // An unset option leaves its key out, so an unset async is never sent as false.
  if (options.async) request["async"] = *options.async;
  if (options.path) request["path"] = *options.path;
  if (options.method) request["method"] = *options.method;
  // The headers object is sent only when at least one header is given.
  if (!options.headers.empty()) {
    Json headers = Json::object();
    for (const auto& [name, value] : options.headers) headers[name] = value;
    request["headers"] = std::move(headers);
  }
  // The function id is percent-encoded, so a "/" or "?" in it cannot change the path.
  const QString path =
      QStringLiteral("/functions/%1/executions")
          .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(functionId))));
  AppwriteResponse response = co_await _client.call("POST", path, {}, std::move(request));

  const Json& json = response.json;
  AppwriteExecution execution;
  execution.id = lenient::readText(lenient::firstPresent(json, {"$id"}));
  execution.status = lenient::readText(lenient::firstPresent(json, {"status"}));
  // Either "responseStatusCode" or "statusCode" is accepted, whichever appears first in that
  // order.
  execution.responseStatusCode = static_cast<int>(
      lenient::readInt(lenient::firstPresent(json, {"responseStatusCode", "statusCode"})));
  const Json& responseBody = lenient::firstPresent(json, {"responseBody", "response"});
  // Non-null values go through textForm, so the field is always a string.
  execution.responseBody = responseBody.is_null() ? "" : lenient::textForm(responseBody);
  const Json& errors = lenient::firstPresent(json, {"errors", "stderr"});
  execution.errors = errors.is_null() ? "" : lenient::textForm(errors);
  co_return execution;
}

}  // namespace tesmir
