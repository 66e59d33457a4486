#pragma once

#include <QByteArray>
#include <QString>

namespace devserver {

// Random bytes from the operating system's generator (never the default seeded one).
QByteArray randomBytes(int count);

// Random identifiers in the shapes the backend uses.
QString randomHexId(int bytes = 10);  // "$id"-like, 20 hex digits by default
QString randomToken(int bytes = 32);  // URL-safe Base64 without padding
QString randomDigits(int count);      // verification codes
QString randomUuidV4();               // VLESS user ids

QByteArray base64UrlEncode(const QByteArray& data);
QByteArray base64UrlDecode(const QByteArray& text, bool* ok = nullptr);

// SHA-256 of a secret we only ever compare (session secrets), hex-encoded.
QString sha256Hex(const QByteArray& data);

// HMAC-SHA256 of a short secret under a server key, hex-encoded. Used for codes and
// tickets, whose small space would make a plain hash easy to reverse.
QString hmacSha256Hex(const QByteArray& key, const QByteArray& data);

// Compares in time independent of where the inputs differ.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

}  // namespace devserver
