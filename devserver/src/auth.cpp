/*
 * Works out who is calling from a request. A JWT header, when present, decides alone. Otherwise
 * the session value is looked for in two cookies, a session header and an X-Fallback-Cookies JSON
 * object, in that order. Each candidate is percent-decoded, base64-decoded and parsed as
 * {"id","secret"}, and the secret's SHA-256 must find an unexpired stored session of that same
 * user. The first candidate that passes sets the caller; with none a default Caller comes back,
 * which requireUser refuses when it is a guest.
 */
#include "auth.h"

#include "api_error.h"
#include "jwt.h"
#include "secrets.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace devserver {
namespace {

// The value of one cookie from the Cookie header, empty when absent.
QByteArray cookieValue(const HttpRequest& request, const QByteArray& name) {
  for (const auto& [key, value] : request.headers) {
    // Header names compare case-insensitively and every Cookie header is searched; the first exact
    // name match wins, e.g. "a=1; b=2" gives "2" for b.
    if (key.compare("cookie", Qt::CaseInsensitive) != 0) continue;
    for (QByteArray part : value.split(';')) {
      part = part.trimmed();
      const qsizetype equals = part.indexOf('=');
      // equals > 0 skips parts with no name, such as "=x", and parts with no "=".
      if (equals > 0 && part.left(equals) == name) return part.mid(equals + 1);
    }
  }
  return {};
}

// The session value, looked for where the backend looks for it, in the same order.
QList<QByteArray> sessionCandidates(const ServerContext& context, const HttpRequest& request) {
  const QByteArray name = sessionCookieName(context.options.projectId).toUtf8();
  QList<QByteArray> candidates{cookieValue(request, name), cookieValue(request, name + "_legacy"),
                               request.header("x-appwrite-session")};
  const QJsonDocument fallback = QJsonDocument::fromJson(request.header("x-fallback-cookies"));
  if (fallback.isObject()) {
    // A missing key adds an empty candidate, which resolveCaller skips.
    candidates.append(fallback.object().value(QString::fromUtf8(name)).toString().toUtf8());
  }
  return candidates;
}

std::optional<Session> liveSession(ServerContext& context, const SessionValue& value) {
  auto session = context.store->findSessionBySecretHash(sha256Hex(value.secret.toUtf8()));
  // The decoded user id must match the stored session's owner, so a secret cannot be paired with
  // another user's id.
  if (!session || session->userId != value.userId) return std::nullopt;
  // A session whose expiry equals now already counts as expired.
  if (session->expiresAt <= context.clock.now()) return std::nullopt;
  return session;
}

}  // namespace

QString sessionCookieName(const QString& projectId) {
  return QStringLiteral("a_session_") + projectId;
}

QString encodeSessionValue(const QString& userId, const QString& secret) {
  const QJsonObject object{{"id", userId}, {"secret", secret}};
  return QString::fromLatin1(QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64());
}

std::optional<SessionValue> decodeSessionValue(const QByteArray& value) {
  // Cookies may carry the value percent-encoded ("=" padding becomes %3D).
  const QByteArray raw = QByteArray::fromPercentEncoding(value.trimmed());
  // Strict decoding: any character outside the base64 alphabet rejects the candidate instead of
  // decoding part of it.
  const auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(decoded.decoded);
  if (!document.isObject()) return std::nullopt;
  SessionValue session{document.object().value("id").toString(),
                       document.object().value("secret").toString()};
  if (session.userId.isEmpty() || session.secret.isEmpty()) return std::nullopt;
  return session;
}

Caller resolveCaller(ServerContext& context, const HttpRequest& request) {
  if (request.hasHeader("x-appwrite-jwt")) {
    const QString token = QString::fromLatin1(request.header("x-appwrite-jwt"));
    const auto claims = verifyJwt(token, context.options.jwtKey, context.clock.now());
    const auto session = claims ? context.store->findSession(claims->sessionId) : std::nullopt;
    // A JWT failing any check answers 401 at once; cookies sent in the same request are not tried.
    if (!claims || !session || session->userId != claims->userId ||
        session->expiresAt <= context.clock.now()) {
      throw ApiError(401, QStringLiteral("user_jwt_invalid"),
                     QStringLiteral("Failed to verify JWT. Invalid token: Expired or not valid."));
    }
    // The third field is true only on this JWT path; callers found through a session value get
    // false.
    return Caller{claims->userId, claims->sessionId, true};
  }
  for (const QByteArray& candidate : sessionCandidates(context, request)) {
    if (candidate.isEmpty()) continue;
    const auto value = decodeSessionValue(candidate);
    if (!value) continue;
    if (const auto session = liveSession(context, *value)) {
      return Caller{session->userId, session->id, false};
    }
  }
  return Caller{};
}

void requireUser(const Caller& caller, const QString& scope) {
  if (caller.isGuest()) {
    throw ApiError(401, QStringLiteral("general_unauthorized_scope"),
                   QStringLiteral("User (role: guests) missing scopes ([\"%1\"])").arg(scope));
  }
}

}  // namespace devserver
