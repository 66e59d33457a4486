/*
 * Makes and checks HS256 tokens. signJwt joins the base64url header and payload with a dot and
 * appends the HMAC-SHA256 of that text. verifyJwt takes a token apart in the reverse order,
 * checking the header's algorithm, then the signature, then the claims.
 */
#include "jwt.h"

#include "secrets.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMessageAuthenticationCode>

namespace devserver {
namespace {

QByteArray signature(const QByteArray& signingInput, const QByteArray& key) {
  return QMessageAuthenticationCode::hash(signingInput, key, QCryptographicHash::Sha256);
}

// Gives nothing for bad base64url, and for JSON that is not an object, arrays included.
std::optional<QJsonObject> decodeObject(const QByteArray& part) {
  bool ok = false;
  const QByteArray json = base64UrlDecode(part, &ok);
  if (!ok) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isObject()) return std::nullopt;
  return document.object();
}

}  // namespace

QString signJwt(const JwtClaims& claims, const QByteArray& key, const QDateTime& issuedAt) {
  const QJsonObject header{{"alg", "HS256"}, {"typ", "JWT"}};
  const QJsonObject payload{{"userId", claims.userId},
                            {"sessionId", claims.sessionId},
                            {"iat", issuedAt.toSecsSinceEpoch()},
                            {"exp", claims.expiresAt.toSecsSinceEpoch()}};
  const QByteArray input = base64UrlEncode(QJsonDocument(header).toJson(QJsonDocument::Compact)) +
                           '.' +
                           base64UrlEncode(QJsonDocument(payload).toJson(QJsonDocument::Compact));
  return QString::fromLatin1(input + '.' + base64UrlEncode(signature(input, key)));
}

std::optional<JwtClaims> verifyJwt(const QString& token, const QByteArray& key,
                                   const QDateTime& now) {
  // Surrounding spaces are ignored. An empty token splits into one part and is refused; "a.b."
  // gives three parts, the last one empty.
  const QByteArray raw = token.trimmed().toLatin1();
  const QList<QByteArray> parts = raw.split('.');
  if (parts.size() != 3) return std::nullopt;

  // Only our own algorithm: a token that names another ("none" included) is refused.
  const auto header = decodeObject(parts[0]);
  if (!header || header->value("alg").toString() != QLatin1String("HS256")) return std::nullopt;

  bool ok = false;
  const QByteArray given = base64UrlDecode(parts[2], &ok);
  // The signature is checked over the parts exactly as received, and before the payload is
  // decoded, so the payload of an unsigned token is never parsed.
  if (!ok || !constantTimeEquals(given, signature(parts[0] + '.' + parts[1], key))) {
    return std::nullopt;
  }

  const auto payload = decodeObject(parts[1]);
  if (!payload) return std::nullopt;
  JwtClaims claims;
  claims.userId = payload->value("userId").toString();
  claims.sessionId = payload->value("sessionId").toString();
  const QJsonValue exp = payload->value("exp");
  // exp must be a JSON number; a numeric string is refused.
  if (claims.userId.isEmpty() || claims.sessionId.isEmpty() || !exp.isDouble()) {
    return std::nullopt;
  }
  claims.expiresAt = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(exp.toDouble()), Qt::UTC);
  // A token whose expiry equals now is already expired. The cast has already cut off any fraction
  // of a second.
  if (claims.expiresAt <= now) return std::nullopt;
  return claims;
}

}  // namespace devserver
