// One instance per user: the first start owns the key and answers a later start's request.
#include "single_instance.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <future>

#include "ui/testing/core_application.h"

namespace tesmir::runner {
namespace {

TESMIR_CORE_APPLICATION_FOR_TESTS();

QString uniqueKey() {
  return QStringLiteral("tesmir_test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A later start runs its blocking request on a thread while this one's event loop answers.
bool activateFromAnotherStart(const QString& key) {
  auto later =
      std::async(std::launch::async, [key] { return SingleInstance(key).activateRunning(3000); });
  QElapsedTimer elapsed;
  elapsed.start();
  while (later.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
         elapsed.elapsed() < 5000) {
    QCoreApplication::processEvents();
  }
  return later.get();
}

TEST(SingleInstanceTest, LaterStartAsksTheFirstForItsWindow) {
  const QString key = uniqueKey();
  SingleInstance first(key);
  ASSERT_TRUE(first.claim());
  QSignalSpy activations(&first, &SingleInstance::activationRequested);

  SingleInstance second(key);
  EXPECT_FALSE(second.claim());
  EXPECT_TRUE(activateFromAnotherStart(key));
  EXPECT_EQ(activations.size(), 1);
}

// Another user's files of the same name in the shared temporary folder neither keep this user's
// program from starting nor answer for it: the lock and the socket are in the runtime folder.
TEST(SingleInstanceTest, TheSharedTemporaryFolderCannotBlockTheStart) {
  QTemporaryDir runtime;  // made readable by its owner only, as XDG_RUNTIME_DIR must be
  ASSERT_TRUE(runtime.isValid());
  const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  const QString key = uniqueKey();
  QLockFile squatter(QDir::temp().filePath(key + QStringLiteral(".lock")));
  ASSERT_TRUE(squatter.tryLock(0));

  SingleInstance first(key);
  EXPECT_TRUE(first.claim());
  EXPECT_TRUE(QFileInfo::exists(runtime.filePath(key + QStringLiteral(".lock"))));
  EXPECT_TRUE(activateFromAnotherStart(key));
  qputenv("XDG_RUNTIME_DIR", before);
}

TEST(SingleInstanceTest, KeyIsFreeAgainOnceTheFirstHasEnded) {
  const QString key = uniqueKey();
  {
    SingleInstance first(key);
    ASSERT_TRUE(first.claim());
  }
  SingleInstance next(key);
  EXPECT_TRUE(next.claim());
  EXPECT_FALSE(SingleInstance(uniqueKey()).activateRunning(200));  // nobody runs under a fresh key
}

TEST(SingleInstanceTest, OnlyTheActivationRequestIsAnswered) {
  const QString key = uniqueKey();
  SingleInstance first(key);
  ASSERT_TRUE(first.claim());
  QSignalSpy activations(&first, &SingleInstance::activationRequested);

  auto stranger = std::async(std::launch::async, [key] {
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::socketName(key));
    if (!socket.waitForConnected(2000)) return QByteArray("no connection");
    socket.write("open https://example.invalid\n");
    socket.waitForBytesWritten(2000);
    socket.waitForReadyRead(1000);
    return socket.readAll();
  });
  while (stranger.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(stranger.get(), QByteArray());
  EXPECT_EQ(activations.size(), 0);
}

TEST(SingleInstanceTest, DefaultKeyIsPerUserAndPlain) {
  qputenv("TESMIR_INSTANCE_KEY", "");
  const QString key = SingleInstance::defaultKey();
  EXPECT_TRUE(key.startsWith(QStringLiteral("tesmir_vpn-")));
  EXPECT_FALSE(key.contains(QLatin1Char('/')));
  qputenv("TESMIR_INSTANCE_KEY", "a/b c");
  EXPECT_EQ(SingleInstance::defaultKey(), QStringLiteral("a_b_c"));
  qunsetenv("TESMIR_INSTANCE_KEY");
}

}  // namespace
}  // namespace tesmir::runner
