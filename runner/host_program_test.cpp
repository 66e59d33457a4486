// The real program started twice under one user: the second start hands over to the first
// (which brings its window to the front) and ends.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUuid>

#include "ui/testing/core_application.h"

namespace {

TESMIR_CORE_APPLICATION_FOR_TESTS();

class HostProgram {
 public:
  explicit HostProgram(const QString& key) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESMIR_INSTANCE_KEY"), key);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nothing listens there: the gate goes straight to the login screen.
    environment.insert(QStringLiteral("TESMIR_BACKEND_ENDPOINT"),
                       QStringLiteral("http://127.0.0.1:9/v1"));
    process.setProcessEnvironment(environment);
  }
  ~HostProgram() {
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(5000)) process.kill();
      process.waitForFinished(2000);
    }
  }
  void start(const QStringList& arguments = {}) {
    process.start(QStringLiteral(TESMIR_HOST_PROGRAM), arguments);
  }
  // Reads both output streams until `text` appears or `timeoutMs` passes.
  bool waitForOutput(const QString& text, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!output.contains(text)) {
      if (deadline.hasExpired() || process.state() == QProcess::NotRunning) return false;
      process.waitForReadyRead(100);
      output += QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    }
    return true;
  }

  QProcess process;
  QString output;
};

TEST(HostProgramTest, SecondStartBringsTheFirstWindowToTheFrontAndEnds) {
  const QString key =
      QStringLiteral("tesmir_test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  HostProgram first(key);
  first.start({QStringLiteral("--report-startup")});
  ASSERT_TRUE(first.waitForOutput(QStringLiteral("first frame of the login screen"), 30000))
      << first.output.toStdString();

  HostProgram second(key);
  second.start();
  ASSERT_TRUE(second.process.waitForFinished(15000));
  const QString secondOutput =
      QString::fromUtf8(second.process.readAll() + second.process.readAllStandardError());
  EXPECT_EQ(second.process.exitCode(), 0) << secondOutput.toStdString();
  EXPECT_TRUE(secondOutput.contains(QStringLiteral("already running")))
      << secondOutput.toStdString();
  EXPECT_TRUE(first.waitForOutput(QStringLiteral("window brought to the front"), 5000))
      << first.output.toStdString();
  EXPECT_EQ(first.process.state(), QProcess::Running);
}

}  // namespace
