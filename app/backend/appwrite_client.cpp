/*
 * Sends backend requests through Qt Network and turns each answer into an AppwriteResponse or a
 * BackendError. call checks the endpoint, loads the saved session once, adds the project and SDK
 * headers and parses the body. Non-2xx answers become errors built from the backend's JSON or the
 * raw page. The session lives in memory, and _sessionLoaded marks that the credential store was
 * read. setSession and clearSession update both copies, and each store call is bounded by
 * awaitWithin, so a silent store cannot stall a request.
 */
#include "backend/appwrite_client.h"

#include <QNetworkCookie>
#include <QNetworkRequest>
#include <QUrl>

#include "backend/await_within.h"
#include "backend/backend_error.h"
#include "backend/debug_log.h"
#include "tesmir/version.h"

namespace tesmir {

namespace {

// Keys and values are percent-encoded and joined with '&': ("a","x y"),("b","1") gives
// "a=x%20y&b=1"; an empty list gives an empty array.
QByteArray encodeQuery(const AppwriteClient::QueryItems& query) {
  QByteArray encoded;
  for (const auto& [key, value] : query) {
    if (!encoded.isEmpty()) encoded += '&';
    encoded += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
  }
  return encoded;
}

// Only a JSON object yields a message and type. Its "code" replaces the HTTP status only when it
// is a positive integer, so a body code of 0 keeps a 502.
BackendError errorFromAnswer(const HttpExchange& exchange, const Json& json) {
  const std::string raw = replyExcerpt(exchange.body.toStdString());
  if (json.is_object()) {
    std::optional<std::string> message;
    if (auto it = json.find("message"); it != json.end() && it->is_string()) {
      message = it->get<std::string>();
    }
    std::string type;
    if (auto it = json.find("type"); it != json.end() && it->is_string()) {
      type = it->get<std::string>();
    }
    int code = exchange.status;
    if (auto it = json.find("code"); it != json.end() && it->is_number_integer()) {
      const int fromBody = it->get<int>();
      if (fromBody > 0) code = fromBody;
    }
    return BackendError(code, type, message, raw);
  }
  // A proxy's or gateway's own page (HTML, plain text): not a message for the user. The caller
  // shows its own fallback text; the page goes only to the (sanitised) log.
  if (!raw.empty()) {
    logEvent("AppwriteClient", "HTTP " + std::to_string(exchange.status) +
                                   " answer that is not the backend's JSON: " + raw);
  }
  // No type and no message, so the text reads "AppwriteException: , null (<status>)".
  return BackendError(exchange.status, "", std::nullopt, raw);
}

}  // namespace

AppwriteClient::AppwriteClient(BackendSettings settings,
                               std::shared_ptr<CredentialStore> credentialStore)
    : _settings(std::move(settings)), _credentialStore(std::move(credentialStore)) {}

// Project and endpoint are both in the key, so sessions of different projects or servers never
// overwrite each other in the store.
QString AppwriteClient::_credentialKey() const {
  return QStringLiteral("appwrite_session:%1@%2").arg(_settings.projectId, _settings.endpoint);
}

namespace {

void logNoAnswer(const char* what) {
  logEvent("CredentialStore",
           std::string("No answer in time while ") + what + "; going on without it");
}

}  // namespace

QCoro::Task<void> AppwriteClient::_loadSession() {
  if (_sessionLoaded) co_return;
  if (_credentialStore) {
    QCoro::Task<std::optional<std::optional<QString>>> reading =
        awaitWithin(_credentialStore->read(_credentialKey()), _credentialStoreTimeout);
    // Empty when the store did not answer in time; an empty inner value or an empty string means
    // nothing was saved.
    std::optional<std::optional<QString>> stored = co_await std::move(reading);
    if (!stored) logNoAnswer("reading the saved session");
    // A session set while the store was being read wins.
    if (!_sessionLoaded && stored && *stored && !(*stored)->isEmpty()) _session = **stored;
  }
  // Set after a time-out or with no store too, so later calls never wait on the store again.
  _sessionLoaded = true;
}

QCoro::Task<void> AppwriteClient::setSession(QString value) {
  // Memory changes first, so requests use the new session even when the store write times out.
  _session = value;
  _sessionLoaded = true;
  if (!_credentialStore) co_return;
  QCoro::Task<std::optional<bool>> writing =
      awaitWithin(_credentialStore->write(_credentialKey(), value), _credentialStoreTimeout);
  if (!co_await std::move(writing)) logNoAnswer("saving the session");
}

QCoro::Task<void> AppwriteClient::clearSession() {
  _session.reset();
  _sessionLoaded = true;
  if (!_credentialStore) co_return;
  QCoro::Task<std::optional<bool>> removing =
      awaitWithin(_credentialStore->remove(_credentialKey()), _credentialStoreTimeout);
  if (!co_await std::move(removing)) logNoAnswer("removing the saved session");
}

QCoro::Task<bool> AppwriteClient::hasSession() {
  co_await _loadSession();
  co_return _session.has_value();
}

QCoro::Task<AppwriteResponse> AppwriteClient::call(QByteArray method, QString path,
                                                   QueryItems query, std::optional<Json> body,
                                                   bool withSession) {
  // The path is appended to the endpoint text, and the whole URL is checked before anything is
  // sent or any session is loaded.
  QUrl url(_settings.endpoint + path);
  QString refusal;
  if (!isAllowedBackendUrl(url, &refusal)) {
    throw BackendError(std::nullopt, "client_insecure_endpoint",
                       "Backend endpoint refused: " + refusal.toStdString(), "");
  }
  if (!query.isEmpty()) url.setQuery(QString::fromLatin1(encodeQuery(query)), QUrl::StrictMode);

  // Guest requests skip loading, so sign-in never waits on the credential store.
  if (withSession) co_await _loadSession();

  QNetworkRequest request(url);
  request.setRawHeader("X-Appwrite-Project", _settings.projectId.toUtf8());
  request.setRawHeader("X-Appwrite-Response-Format", "1.7.0");
  request.setRawHeader("x-sdk-name", "Tesmir");
  request.setRawHeader("x-sdk-platform", "client");
  request.setRawHeader("x-sdk-language", "cpp");
  request.setRawHeader("x-sdk-version", kVersion);
  request.setRawHeader("Accept", "application/json");
  // A guest request sends no session even when one is kept.
  if (withSession && _session) request.setRawHeader("X-Appwrite-Session", _session->toUtf8());
  QByteArray payload;
  if (body) {
    request.setRawHeader("Content-Type", "application/json");
    payload = QByteArray::fromStdString(body->dump());
  }

  HttpExchange exchange = co_await sendHttp(_network, request, method, payload, _requestTimeout);
  // Nothing came back: an oversized reply gets its own type, every other case kTransportFailure,
  // neither with a status.
  if (!exchange.answered()) {
    throw BackendError(std::nullopt,
                       exchange.tooLarge ? "client_reply_too_large" : kTransportFailure,
                       describeTransportFailure(exchange, url), "");
  }

  AppwriteResponse response;
  response.status = exchange.status;
  // A body that is empty or only whitespace leaves json null, so a 204 succeeds with null json.
  if (!exchange.body.trimmed().isEmpty()) {
    response.json = readJson(std::string_view(exchange.body.constData(),
                                              static_cast<std::size_t>(exchange.body.size())));
  }
  // Checked before JSON validity, so a non-JSON error page still becomes a status-based error.
  if (exchange.status < 200 || exchange.status > 299) {
    throw errorFromAnswer(exchange, response.json);
  }
  // Reached only for 2xx answers whose body did not parse.
  if (response.json.is_discarded()) {
    throw BackendError(exchange.status, "client_invalid_response",
                       "The backend's answer is not valid JSON (or nests deeper than " +
                           std::to_string(kMaxReplyJsonDepth) + " levels)",
                       replyExcerpt(exchange.body.toStdString()));
  }
  // Kept whole so sessionFromResponse can read the reply's headers and cookies.
  response.exchange = std::move(exchange);
  co_return response;
}

// X-Fallback-Cookies is tried before Set-Cookie; for project "p1" both look for "a_session_p1".
// Empty values are skipped, and a Set-Cookie value is percent-decoded.
std::optional<QString> sessionFromResponse(const HttpExchange& exchange, const QString& projectId) {
  const std::string cookieName = "a_session_" + projectId.toStdString();
  const QByteArray fallback = exchange.header("X-Fallback-Cookies");
  if (!fallback.isEmpty()) {
    const Json cookies =
        readJson(std::string_view(fallback.constData(), static_cast<std::size_t>(fallback.size())));
    if (cookies.is_object()) {
      auto it = cookies.find(cookieName);
      if (it != cookies.end() && it->is_string() && !it->get<std::string>().empty()) {
        return QString::fromStdString(it->get<std::string>());
      }
    }
  }
  for (const QNetworkCookie& cookie : exchange.cookies) {
    if (cookie.name() == QByteArray::fromStdString(cookieName) && !cookie.value().isEmpty()) {
      return QString::fromUtf8(QByteArray::fromPercentEncoding(cookie.value()));
    }
  }
  return std::nullopt;
}

}  // namespace tesmir
