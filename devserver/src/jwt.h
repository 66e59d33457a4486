#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace devserver {

// What a token of ours says: who, through which session, until when.
struct JwtClaims {
  QString userId;
  QString sessionId;
  QDateTime expiresAt;
};

inline constexpr qint64 kJwtLifetimeSeconds = 900;

// HS256 tokens signed with the server's key. The key comes from a setting or is drawn at
// start; it is never a constant of the program.
QString signJwt(const JwtClaims& claims, const QByteArray& key, const QDateTime& issuedAt);

// The claims of a token that is well formed, HS256, correctly signed and not expired at
// `now`; nothing otherwise.
std::optional<JwtClaims> verifyJwt(const QString& token, const QByteArray& key,
                                   const QDateTime& now);

}  // namespace devserver
