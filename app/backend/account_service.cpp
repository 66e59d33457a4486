/*
 * Implements the account calls on AppwriteClient::call: each sends one request and reads the
 * reply's fields leniently. Sign-in sends no session and keeps the new secret taken from the
 * reply's cookies. Sign-out deletes on the server first, then forgets the local copy, even when
 * the server no longer knows the session.
 */
#include "backend/account_service.h"

#include <QUrl>

#include "backend/after_failure.h"
#include "backend/appwrite_client.h"
#include "backend/backend_error.h"
#include "models/lenient_json.h"

namespace tesmir {

namespace {

// True only for a BackendError with status 401 or 404; any other error, including a transport
// failure with no status, gives false.
bool isUnknownSession(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BackendError& backend) {
    return backend.code() == 401 || backend.code() == 404;
  } catch (...) {
    return false;
  }
}

// Returns a task so afterFailure can await it; when `forget` is false it ends at once.
QCoro::Task<void> forgetSessionWhen(AppwriteClient& client, bool forget) {
  if (forget) co_await client.clearSession();
}

}  // namespace

QCoro::Task<AppwriteUser> AccountService::get() {
  AppwriteResponse response = co_await _client.call("GET", QStringLiteral("/account"));
  AppwriteUser user;
  user.id = lenient::readText(lenient::firstPresent(response.json, {"$id"}));
  user.name = lenient::readText(lenient::firstPresent(response.json, {"name"}));
  user.email = lenient::readText(lenient::firstPresent(response.json, {"email"}));
  user.raw = std::move(response.json);
  co_return user;
}

QCoro::Task<AppwriteSession> AccountService::createEmailPasswordSession(std::string email,
                                                                        std::string password) {
  AppwriteClient& client = _client;
  Json body = Json::object();
  body["email"] = email;
  body["password"] = password;
  AppwriteResponse response =
      co_await client.call("POST", QStringLiteral("/account/sessions/email"), {}, std::move(body),
                           /*withSession=*/false);
  // The secret sits in the cookie named after the project id; a 2xx answer without it is raised,
  // so no caller believes it is signed in with nothing kept.
  const std::optional<QString> secret =
      sessionFromResponse(response.exchange, client.settings().projectId);
  if (!secret) {
    throw BackendError(response.status, "client_session_missing",
                       "The backend created a session but sent no session cookie", "");
  }
  co_await client.setSession(*secret);
  AppwriteSession session;
  session.id = lenient::readText(lenient::firstPresent(response.json, {"$id"}));
  session.userId = lenient::readText(lenient::firstPresent(response.json, {"userId"}));
  co_return session;
}

QCoro::Task<void> AccountService::deleteSession(std::string sessionId) {
  AppwriteClient& client = _client;
  // Only "current" touches this client's session; deleting any other id leaves the local copy
  // alone.
  const bool current = sessionId == "current";
  const QString path =
      QStringLiteral("/account/sessions/") +
      QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(sessionId)));
  QCoro::Task<AppwriteResponse> deleting = client.call("DELETE", path, {}, Json::object());
  // On failure, the local copy is cleared first only for "current" with a 401 or 404; the caller
  // still gets the error.
  QCoro::Task<AppwriteResponse> deleted =
      afterFailure(std::move(deleting), [&client, current](const std::exception_ptr& error) {
        // A session the server no longer knows is gone anyway: forget our copy too.
        return forgetSessionWhen(client, current && isUnknownSession(error));
      });
  co_await std::move(deleted);
  // Reached only on success.
  if (current) co_await client.clearSession();
}

QCoro::Task<std::string> AccountService::createJWT() {
  AppwriteResponse response = co_await _client.call("POST", QStringLiteral("/account/jwts"));
  co_return lenient::readText(lenient::firstPresent(response.json, {"jwt"}));
}

}  // namespace tesmir
