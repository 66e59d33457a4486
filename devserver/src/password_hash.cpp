/*
 * Hashes and checks passwords with OpenSSL's PBKDF2-HMAC-SHA256. hashPassword draws a 16-byte
 * random salt and derives a 32-byte key. It then joins the scheme, the iteration count, the Base64
 * salt and the Base64 key with '$'. verifyPassword splits that text back apart, validates each
 * part, and re-derives the key with the stored salt and count before comparing.
 */
#include "password_hash.h"

#include "secrets.h"

#include <QStringList>

#include <openssl/evp.h>

#include <stdexcept>

namespace devserver {
namespace {

constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
const QString kScheme = QStringLiteral("pbkdf2-sha256");

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
  const QByteArray secret = password.toUtf8();
  QByteArray key(kHashBytes, '\0');
  // The password is fed in as UTF-8 bytes. An OpenSSL failure throws instead of returning the
  // zero-filled buffer.
  const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()),
                                   reinterpret_cast<const unsigned char*>(salt.constData()),
                                   static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                   kHashBytes, reinterpret_cast<unsigned char*>(key.data()));
  if (ok != 1) throw std::runtime_error("PBKDF2 failed");
  return key;
}

}  // namespace

QString hashPassword(const QString& password, int iterations) {
  const QByteArray salt = randomBytes(kSaltBytes);
  return QStringList{kScheme, QString::number(iterations), QString::fromLatin1(salt.toBase64()),
                     QString::fromLatin1(derive(password, salt, iterations).toBase64())}
      .join(QLatin1Char('$'));
}

bool verifyPassword(const QString& password, const QString& stored) {
  const QStringList parts = stored.split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  bool ok = false;
  const int iterations = parts[1].toInt(&ok);
  if (!ok || iterations < 1) return false;
  const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
  const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
  // An empty salt is refused, and so is a stored key of any length other than the one derive
  // produces. This means the comparison always sees two 32-byte keys.
  if (salt.isEmpty() || expected.size() != kHashBytes) return false;
  return constantTimeEquals(derive(password, salt, iterations), expected);
}

}  // namespace devserver
