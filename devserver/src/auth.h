#pragma once

#include "http_types.h"
#include "server_context.h"

#include <QString>

#include <optional>

namespace devserver {

// Who is calling: a user through a session (or a JWT of that session), or a guest.
struct Caller {
  QString userId;
  QString sessionId;
  bool viaJwt = false;

  bool isGuest() const { return userId.isEmpty(); }
};

// The session value a client keeps: Base64 of {"id":"<userId>","secret":"<secret>"}.
QString encodeSessionValue(const QString& userId, const QString& secret);
struct SessionValue {
  QString userId;
  QString secret;
};
std::optional<SessionValue> decodeSessionValue(const QByteArray& value);

QString sessionCookieName(const QString& projectId);

// Finds the caller. A JWT header that is bad or expired, or whose session is gone, throws
// 401 user_jwt_invalid; an unknown session simply leaves the caller a guest.
Caller resolveCaller(ServerContext& context, const HttpRequest& request);

// Throws 401 general_unauthorized_scope for a guest, naming the missing scope.
void requireUser(const Caller& caller, const QString& scope);

}  // namespace devserver
