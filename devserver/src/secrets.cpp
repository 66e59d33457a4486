/*
 * Builds the random ids, tokens, hashes and comparisons used across the server on top of the
 * system random generator and Qt's hashing and Base64 classes.
 */
#include "secrets.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUuid>

namespace devserver {

QByteArray randomBytes(int count) {
  QByteArray bytes(count, '\0');
  auto* generator = QRandomGenerator::system();
  for (int i = 0; i < count; ++i) {
    // Each byte is drawn separately with bounded(256), giving values from 0 to 255.
    bytes[i] = static_cast<char>(generator->bounded(256));
  }
  return bytes;
}

// Hex doubles the length, so the default 10 bytes give 20 characters.
QString randomHexId(int bytes) { return QString::fromLatin1(randomBytes(bytes).toHex()); }

// The default 32 bytes give 43 characters, since padding is omitted.
QString randomToken(int bytes) { return QString::fromLatin1(base64UrlEncode(randomBytes(bytes))); }

QString randomDigits(int count) {
  QString digits;
  auto* generator = QRandomGenerator::system();
  // Digits are drawn independently, so leading zeros are kept and the result always has count
  // characters.
  for (int i = 0; i < count; ++i) digits.append(QChar('0' + generator->bounded(10)));
  return digits;
}

QString randomUuidV4() {
  QByteArray bytes = randomBytes(16);
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

QByteArray base64UrlEncode(const QByteArray& data) {
  return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray base64UrlDecode(const QByteArray& text, bool* ok) {
  auto result = QByteArray::fromBase64Encoding(
      text, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  // ok may be null; when it is given, it is set from the decoding status, which fails on
  // characters outside the URL-safe alphabet.
  if (ok) *ok = static_cast<bool>(result);
  return result.decoded;
}

QString sha256Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

QString hmacSha256Hex(const QByteArray& key, const QByteArray& data) {
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256).toHex());
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
  // A length mismatch returns at once, so only the length can show in the timing; equal lengths
  // always walk every byte without stopping early.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace devserver
