#pragma once

#include <QString>

namespace devserver {

// Passwords are kept as "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt and hash in
// Base64), with a fresh random salt per password. The iteration count travels with the
// hash, so a stored password stays checkable when the default changes.
inline constexpr int kDefaultPasswordIterations = 210000;

QString hashPassword(const QString& password, int iterations = kDefaultPasswordIterations);

// False for a wrong password and for anything that is not a hash of ours.
bool verifyPassword(const QString& password, const QString& stored);

}  // namespace devserver
