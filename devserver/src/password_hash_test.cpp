/*
 * Tests the round trip of the stored hash format. The cases cover matching only the exact
 * password, a fresh salt for each hash, reading the iteration count back from the stored text, and
 * refusing malformed stored values.
 */
#include "password_hash.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace devserver {
namespace {

constexpr int kFast = 1000;  // enough to exercise the scheme without slowing the suite

TEST(DevserverPasswordHash, VerifiesTheRightPasswordOnly) {
  const QString stored = hashPassword("correct horse", kFast);
  EXPECT_TRUE(verifyPassword("correct horse", stored));
  // Each near miss must fail: a trailing space, a case change, an empty string and a missing last
  // letter.
  for (const char* wrong : {"correct horse ", "Correct horse", "", "correct hors"}) {
    EXPECT_FALSE(verifyPassword(wrong, stored)) << wrong;
  }
}

TEST(DevserverPasswordHash, NeverStoresThePasswordAndSaltsEachHash) {
  const QString a = hashPassword("پسورد-فارسی-۱۲۳", kFast);
  const QString b = hashPassword("پسورد-فارسی-۱۲۳", kFast);
  // Two hashes of the same non-ASCII password differ because each draws its own salt, yet both
  // still verify.
  EXPECT_NE(a, b);
  EXPECT_FALSE(a.contains("پسورد"));
  EXPECT_TRUE(a.startsWith("pbkdf2-sha256$1000$"));
  EXPECT_TRUE(verifyPassword("پسورد-فارسی-۱۲۳", a));
  EXPECT_TRUE(verifyPassword("پسورد-فارسی-۱۲۳", b));
}

TEST(DevserverPasswordHash, UsesTheIterationCountStoredWithTheHash) {
  QString stored = hashPassword("secret-words", kFast);
  EXPECT_TRUE(verifyPassword("secret-words", stored));
  // Editing only the stored count must change the derived key, which shows that verification uses
  // the stored count and not the default.
  stored.replace("$1000$", "$1001$");
  EXPECT_FALSE(verifyPassword("secret-words", stored));
}

TEST(DevserverPasswordHash, RefusesStoredValuesThatAreNotOurHashes) {
  const QString good = hashPassword("secret-words", kFast);
  const QStringList parts = good.split('$');
  // Each value breaks exactly one check in verifyPassword: the part count, the scheme, a count of
  // at least 1, a numeric count, a non-empty salt, or a 32-byte hash.
  const QStringList bad{
      "",
      "secret-words",                                   // a clear-text password
      "md5$1000$" + parts[2] + "$" + parts[3],          // another scheme
      "pbkdf2-sha256$0$" + parts[2] + "$" + parts[3],   // no iterations
      "pbkdf2-sha256$x$" + parts[2] + "$" + parts[3],   // not a number
      "pbkdf2-sha256$1000$$" + parts[3],                // no salt
      "pbkdf2-sha256$1000$" + parts[2] + "$" + "AAAA",  // short hash
      "pbkdf2-sha256$1000$" + parts[2],                 // missing part
  };
  for (const QString& stored : bad) {
    EXPECT_FALSE(verifyPassword("secret-words", stored)) << stored.toStdString();
  }
}

}  // namespace
}  // namespace devserver
