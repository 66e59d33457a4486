// The session's credential store through the real QtKeychain path: libsecret talking to a
// Secret Service (gnome-keyring-daemon) on a private D-Bus session bus.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "backend/credential_store.h"
#include "backend/testing/task_runner.h"
#include "private_secret_service.h"

namespace tesmir::testing {
namespace {

TEST(KeychainSecretServiceTest, KeepsReadsAndForgetsASecret) {
  PrivateSecretService secrets;
  // The keychain library finds the bus and the home through the environment.
  const QProcessEnvironment environment = secrets.environment();
  for (const QString& name : environment.keys()) {
    qputenv(name.toLocal8Bit().constData(), environment.value(name).toLocal8Bit());
  }
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"}) {
    qunsetenv(name);
  }

  KeychainCredentialStore store(QStringLiteral("Tesmir VPN test"));
  EXPECT_EQ(runTask(store.read(QStringLiteral("session"))), std::nullopt);
  EXPECT_TRUE(runTask(store.write(QStringLiteral("session"), QStringLiteral("secret-1"))));
  EXPECT_EQ(runTask(store.read(QStringLiteral("session"))), QStringLiteral("secret-1"));
  EXPECT_TRUE(runTask(store.write(QStringLiteral("session"), QStringLiteral("secret-2"))));
  EXPECT_EQ(runTask(store.read(QStringLiteral("session"))), QStringLiteral("secret-2"));
  runTask(store.remove(QStringLiteral("session")));
  EXPECT_EQ(runTask(store.read(QStringLiteral("session"))), std::nullopt);
}

}  // namespace
}  // namespace tesmir::testing

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
