/*
 * Implements the account endpoints: reading the signed-in user, signing in by email and password,
 * signing out, and issuing JWTs. A sign-in validates the body and applies two rate limits. It then
 * checks the password against the stored hash, or against a cached hash when the address is
 * unknown. On success it stores only the SHA-256 of a random secret and hands the secret back in
 * two cookies, plus an X-Fallback-Cookies header for requests without an Origin header. Signing
 * out deletes the session row and overwrites those cookies with an expired value, and every
 * failure leaves as a thrown ApiError.
 */
#include "account_api.h"

#include "api_error.h"
#include "jwt.h"
#include "password_hash.h"
#include "secrets.h"
#include "text_rules.h"

#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace devserver {
namespace {

// The hash of a random password at this server's cost. A sign-in with an unknown address is
// checked against it, so a refusal takes as long whether or not the address exists.
const QString& unknownAddressHash(int iterations) {
  // One hash per iteration count, computed on first use and reused by later unknown-address
  // sign-ins, so only the first such sign-in at a given cost also pays for creating it.
  static QHash<int, QString> hashes;
  auto it = hashes.find(iterations);
  if (it == hashes.end()) it = hashes.insert(iterations, hashPassword(randomToken(16), iterations));
  return *it;
}

// 31,536,000 seconds, one 365-day year; used both for the stored session expiry and for the
// cookies' expires attribute.
constexpr qint64 kSessionLifetimeSeconds = 365LL * 24 * 3600;  // the backend's default
constexpr qint64 kHourSeconds = 3600;
// Sign-ins per client address per minute (or --session-rate-limit, when that is higher: tests
// that sign in often raise it).
constexpr int kSignInsPerAddressPerMinute = 60;

// Fields this server does not keep get fixed values: registration repeats createdAt,
// passwordUpdate and accessedAt repeat updatedAt, status is true and every verification flag but
// the phone one is false.
QJsonObject userToJson(const User& user) {
  const QString created = formatBackendDate(user.createdAt);
  const QString updated = formatBackendDate(user.updatedAt);
  return QJsonObject{{"$id", user.id},
                     {"$createdAt", created},
                     {"$updatedAt", updated},
                     {"name", user.name},
                     {"registration", created},
                     {"status", true},
                     {"labels", QJsonArray{}},
                     {"passwordUpdate", updated},
                     {"email", user.email},
                     {"phone", user.phone},
                     {"emailVerification", false},
                     {"phoneVerification", user.phoneVerified},
                     {"mfa", false},
                     {"prefs", QJsonObject{}},
                     {"targets", QJsonArray{}},
                     {"accessedAt", updated}};
}

// $updatedAt repeats the creation time, and the ip, location and provider-token fields are fixed
// values rather than anything recorded about the request.
QJsonObject sessionToJson(const Session& session, const User& user) {
  return QJsonObject{{"$id", session.id},
                     {"$createdAt", formatBackendDate(session.createdAt)},
                     {"$updatedAt", formatBackendDate(session.createdAt)},
                     {"userId", session.userId},
                     {"expire", formatBackendDate(session.expiresAt)},
                     {"provider", "email"},
                     {"providerUid", user.email},
                     {"providerAccessToken", ""},
                     {"providerAccessTokenExpiry", ""},
                     {"providerRefreshToken", ""},
                     {"ip", "127.0.0.1"},
                     {"osCode", ""},
                     {"osName", ""},
                     {"clientType", ""},
                     {"clientName", ""},
                     {"deviceName", ""},
                     {"countryCode", "--"},
                     {"countryName", "Unknown"},
                     {"current", true},
                     {"factors", QJsonArray{"password"}},
                     // Clients take the secret from the cookie, never from the body.
                     {"secret", ""},
                     {"mfaUpdatedAt", ""}};
}

// The C locale keeps day and month names in English whatever the system locale is, as the cookie
// expires format needs.
QByteArray cookieDate(const QDateTime& when) {
  return QLocale::c()
      .toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
      .toLatin1();
}

// Both session cookies; on loopback no Domain attribute and no Secure flag.
void addSessionCookies(HttpResponse& response, const QString& projectId, const QByteArray& value,
                       const QDateTime& expires) {
  // With projectId "p" the cookies are named a_session_p and a_session_p_legacy; sessionCandidates
  // in auth.cpp reads both, the plain one first.
  const QByteArray name = sessionCookieName(projectId).toUtf8();
  const QByteArray attributes = "; expires=" + cookieDate(expires) + "; path=/; httponly";
  response.headers.append({"Set-Cookie", name + "_legacy=" + value + attributes});
  response.headers.append({"Set-Cookie", name + "=" + value + attributes});
}

[[noreturn]] void throwRateLimited(const RateLimiter::Verdict& verdict) {
  ApiError error(429, QStringLiteral("general_rate_limit_exceeded"),
                 QStringLiteral("Rate limit for the current endpoint has been exceeded. Please "
                                "try again after some time."));
  // Reset is sent as Unix seconds, the moment the window the verdict came from ends.
  error.withHeader("X-RateLimit-Limit", QByteArray::number(verdict.limit))
      .withHeader("X-RateLimit-Remaining", QByteArray::number(verdict.remaining))
      .withHeader("X-RateLimit-Reset", QByteArray::number(verdict.resetAt.toSecsSinceEpoch()));
  throw error;
}

// When the caller's user id has no row in the store, this answers 401 rather than going on with an
// empty user.
User requireExistingUser(ServerContext& context, const Caller& caller) {
  const auto user = context.store->findUserById(caller.userId);
  if (!user) {
    throw ApiError(401, QStringLiteral("user_unauthorized"),
                   QStringLiteral("The current user is not authorized to perform the requested "
                                  "action."));
  }
  return *user;
}

}  // namespace

bool isValidEmail(const QString& email) {
  static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return email.size() <= 320 && !hasControlCharacters(email) && pattern.match(email).hasMatch();
}

bool isValidPassword(const QString& password) {
  // QString size counts UTF-16 code units, so a character outside the Basic Multilingual Plane
  // counts as two towards 8 and 256.
  return password.size() >= 8 && password.size() <= 256;
}

QJsonObject requestObject(const HttpRequest& request) {
  // An empty or all-whitespace body yields an empty object, so every field reads as an empty
  // string and fails the caller's own checks, e.g. a 400 for the email.
  if (request.body.trimmed().isEmpty()) return {};
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    throw ApiError(400, QStringLiteral("general_argument_invalid"),
                   QStringLiteral("The request body must be a JSON object."));
  }
  return document.object();
}

HttpResponse getAccount(ServerContext& context, const HttpRequest&, const Caller& caller) {
  requireUser(caller, QStringLiteral("account"));
  return HttpResponse::json(200, userToJson(requireExistingUser(context, caller)));
}

HttpResponse createEmailSession(ServerContext& context, const HttpRequest& request,
                                const Caller& caller) {
  const QJsonObject body = requestObject(request);
  const QString email = body.value("email").toString().trimmed().toLower();
  const QString password = body.value("password").toString();
  if (!isValidEmail(email)) {
    throw ApiError(400, QStringLiteral("general_argument_invalid"),
                   QStringLiteral("Invalid `email` param: Value must be a valid email address"));
  }
  // Invalid input answers 400 before the guest check and before either rate limit counts the
  // attempt.
  if (!isValidPassword(password)) {
    throw ApiError(400, QStringLiteral("general_argument_invalid"),
                   QStringLiteral("Invalid `password` param: Password must be between 8 and 256 "
                                  "characters long."));
  }
  // A caller that already has a session or JWT may not open another one.
  if (!caller.isGuest()) {
    throw ApiError(401, QStringLiteral("user_session_already_exists"),
                   QStringLiteral("Creation of a session is prohibited when a session is active."));
  }
  const QDateTime now = context.clock.now();
  // Every sign-in hashes a password, even for an unknown address: one client signing in with
  // fresh addresses in a loop would take the server from everyone else.
  const auto fromAddress = context.rateLimiter.hit(
      QStringLiteral("session-address:") + request.peerAddress,
      std::max(kSignInsPerAddressPerMinute, context.options.sessionRateLimit), 60, now);
  if (!fromAddress.allowed) throwRateLimited(fromAddress);
  // Counted before the password is checked, so failed and successful attempts alike use up
  // sessionRateLimit per email per hour.
  const auto verdict = context.rateLimiter.hit(QStringLiteral("session:") + email,
                                               context.options.sessionRateLimit, kHourSeconds, now);
  if (!verdict.allowed) throwRateLimited(verdict);

  // The password is verified even when no user exists, against the cached hash, and both results
  // are read only afterwards, so each refusal path does the same hashing work.
  const auto user = context.store->findUserByEmail(email);
  const bool passwordMatches = verifyPassword(
      password, user ? user->passwordHash : unknownAddressHash(context.passwordIterations()));
  if (!user || !passwordMatches) {
    throw ApiError(401, QStringLiteral("user_invalid_credentials"),
                   QStringLiteral("Invalid credentials. Please check the email and password."));
  }

  // Only the SHA-256 hex of the secret is stored; the client gets the secret inside the cookie
  // value, and auth.cpp hashes it again on each request to find this row.
  const QString secret = randomToken(32);
  Session session{randomHexId(), user->id, sha256Hex(secret.toUtf8()), now,
                  now.addSecs(kSessionLifetimeSeconds)};
  context.store->insertSession(session);

  HttpResponse response = HttpResponse::json(201, sessionToJson(session, *user));
  // Base64 of the compact JSON {"id","secret"}, the form decodeSessionValue reads back.
  const QByteArray value = encodeSessionValue(user->id, secret).toUtf8();
  addSessionCookies(response, context.options.projectId, value, session.expiresAt);
  // Requests with no Origin header also get the value as a JSON object in X-Fallback-Cookies,
  // which sessionCandidates reads back from a request header of that name.
  if (!request.hasHeader("origin")) {
    const QJsonObject fallback{
        {sessionCookieName(context.options.projectId), QString::fromUtf8(value)}};
    response.headers.append(
        {"X-Fallback-Cookies", QJsonDocument(fallback).toJson(QJsonDocument::Compact)});
  }
  return response;
}

HttpResponse deleteCurrentSession(ServerContext& context, const HttpRequest&,
                                  const Caller& caller) {
  requireUser(caller, QStringLiteral("account"));
  context.store->deleteSession(caller.sessionId);
  HttpResponse response = HttpResponse::noContent();
  // Both cookies become "deleted" with an expiry at epoch second 0, already past, so a client
  // drops them.
  addSessionCookies(response, context.options.projectId, "deleted",
                    QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
  // "[]" parses as a JSON array, and sessionCandidates only takes a value from an object, so
  // sending it back yields no session.
  response.headers.append(qMakePair(QByteArray("X-Fallback-Cookies"), QByteArray("[]")));
  return response;
}

HttpResponse createJwt(ServerContext& context, const HttpRequest&, const Caller& caller) {
  requireUser(caller, QStringLiteral("account"));
  requireExistingUser(context, caller);
  const QDateTime now = context.clock.now();
  // Counted per user per hour with jwtRateLimit, and only after the user is confirmed to exist.
  const auto verdict = context.rateLimiter.hit(QStringLiteral("jwt:") + caller.userId,
                                               context.options.jwtRateLimit, kHourSeconds, now);
  if (!verdict.allowed) throwRateLimited(verdict);
  // The claims carry the session id, so resolveCaller refuses the token once that session is
  // deleted or expired, even before the JWT's own expiry.
  const JwtClaims claims{caller.userId, caller.sessionId, now.addSecs(kJwtLifetimeSeconds)};
  return HttpResponse::json(201,
                            QJsonObject{{"jwt", signJwt(claims, context.options.jwtKey, now)}});
}

}  // namespace devserver
