#include "backend/account_service.h"

#include <QUrl>

#include "backend/appwrite_client.h"
#include "backend/backend_error.h"
#include "models/lenient_json.h"

namespace tesmir {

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
  Json body = Json::object();
  body["email"] = email;
  body["password"] = password;
  AppwriteResponse response =
      co_await _client.call("POST", QStringLiteral("/account/sessions/email"), {}, std::move(body),
                            /*withSession=*/false);
  const std::optional<QString> secret =
      sessionFromResponse(response.exchange, _client.settings().projectId);
  if (!secret) {
    throw BackendError(response.status, "client_session_missing",
                       "The backend created a session but sent no session cookie", "");
  }
  co_await _client.setSession(*secret);
  AppwriteSession session;
  session.id = lenient::readText(lenient::firstPresent(response.json, {"$id"}));
  session.userId = lenient::readText(lenient::firstPresent(response.json, {"userId"}));
  co_return session;
}

QCoro::Task<void> AccountService::deleteSession(std::string sessionId) {
  const QString path =
      QStringLiteral("/account/sessions/") +
      QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(sessionId)));
  std::exception_ptr failure;
  bool sessionGone = false;
  try {
    co_await _client.call("DELETE", path, {}, Json::object());
  } catch (const BackendError& error) {
    // A session the server no longer knows is gone anyway: forget our copy too.
    sessionGone = error.code() && (*error.code() == 401 || *error.code() == 404);
    failure = std::current_exception();
  }
  if (failure) {
    if (sessionId == "current" && sessionGone) co_await _client.clearSession();
    std::rethrow_exception(failure);
  }
  if (sessionId == "current") co_await _client.clearSession();
}

QCoro::Task<std::string> AccountService::createJWT() {
  AppwriteResponse response = co_await _client.call("POST", QStringLiteral("/account/jwts"));
  co_return lenient::readText(lenient::firstPresent(response.json, {"jwt"}));
}

}  // namespace tesmir
