/*
 * Tests verifyJwt against tokens that signJwt makes at one fixed instant with one test key. There
 * is a round trip, a table of forged, expired and malformed tokens, and correctly signed tokens
 * that each lack a required claim.
 */
#include "jwt.h"

#include "secrets.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace devserver {
namespace {

const QByteArray kKey = "test-key-0123456789abcdef0123456";
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// The token is issued at kNow, and its expiry defaults to the usual lifetime after that.
QString token(const QDateTime& expires = kNow.addSecs(kJwtLifetimeSeconds)) {
  return signJwt({"user-1", "session-1", expires}, kKey, kNow);
}

QByteArray part(const QJsonObject& object) {
  return base64UrlEncode(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TEST(DevserverJwt, RoundTripsItsClaims) {
  const auto claims = verifyJwt(token(), kKey, kNow.addSecs(60));
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->userId, "user-1");
  EXPECT_EQ(claims->sessionId, "session-1");
  EXPECT_EQ(claims->expiresAt, kNow.addSecs(kJwtLifetimeSeconds));
}

TEST(DevserverJwt, RefusesForgedExpiredAndMalformedTokens) {
  const QList<QByteArray> parts = token().toLatin1().split('.');
  const QByteArray otherPayload =
      part({{"userId", "user-2"}, {"sessionId", "session-1"}, {"exp", 1900000000}});
  const QByteArray noneHeader = part({{"alg", "none"}, {"typ", "JWT"}});
  QByteArray flippedSignature = parts[2];
  // Whatever the fourth character was, it becomes a different one, so the signature always
  // changes.
  flippedSignature[3] = flippedSignature[3] == 'A' ? 'B' : 'A';

  struct Case {
    const char* name;
    QString token;
    QDateTime now;
    QByteArray key;
  };
  // Every case must fail, and its name goes into the failure message. "expired exactly now" hits
  // the boundary where the expiry equals the check time; "expired long ago" checks one second past
  // the lifetime.
  const Case cases[] = {
      {"payload swapped", QString::fromLatin1(parts[0] + '.' + otherPayload + '.' + parts[2]), kNow,
       kKey},
      {"signature altered", QString::fromLatin1(parts[0] + '.' + parts[1] + '.' + flippedSignature),
       kNow, kKey},
      {"alg none, no signature", QString::fromLatin1(noneHeader + '.' + otherPayload + '.'), kNow,
       kKey},
      {"other key", token(), kNow, "another-key"},
      {"expired exactly now", token(kNow), kNow, kKey},
      {"expired long ago", token(), kNow.addSecs(kJwtLifetimeSeconds + 1), kKey},
      {"two parts", QString::fromLatin1(parts[0] + '.' + parts[1]), kNow, kKey},
      {"empty", QString(), kNow, kKey},
      {"garbage", "a.b.c", kNow, kKey},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(verifyJwt(c.token, c.key, c.now)) << c.name;
  }
}

TEST(DevserverJwt, RefusesASignedTokenWithoutTheClaimsWeNeed) {
  const QByteArray header = part({{"alg", "HS256"}, {"typ", "JWT"}});
  const QList<QJsonObject> payloads{
      {{"sessionId", "s"}, {"exp", 1900000000}},
      {{"userId", "u"}, {"exp", 1900000000}},
      {{"userId", "u"}, {"sessionId", "s"}},
      {{"userId", "u"}, {"sessionId", "s"}, {"exp", "1900000000"}},
  };
  for (const QJsonObject& payload : payloads) {
    const QByteArray input = header + '.' + part(payload);
    // The signature comes from hmacSha256Hex rather than from signJwt, so each token is validly
    // signed and only the claim checks can refuse it. The four payloads lack userId, lack
    // sessionId, lack exp, or give exp as a string.
    const QByteArray signature =
        base64UrlEncode(QByteArray::fromHex(hmacSha256Hex(kKey, input).toLatin1()));
    EXPECT_FALSE(verifyJwt(QString::fromLatin1(input + '.' + signature), kKey, kNow))
        << QJsonDocument(payload).toJson().toStdString();
  }
}

}  // namespace
}  // namespace devserver
