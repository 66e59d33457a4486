/*
 * Runs the built tesmir_vpn binary as a child process and drives it over standard input and
 * output. The constructor sets an off-screen platform, the stdio automation mode, an instance key
 * of the test process's own and a backend from environment variables, then expects the first
 * answer to be "ready". Each command writes one line and _readAnswer takes the next output line
 * carrying the automation prefix. get, isVisible, click and type build those lines, waitVisible
 * and waitGone poll isVisible, and quit sends close and collects the exit code. Failures are
 * recorded with gtest together with the program's error output.
 */
#include "program_under_test.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace tesmir::testing {

ProgramUnderTest::ProgramUnderTest(const QString& backendUrl, QProcessEnvironment environment) {
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("TESMIR_UI_AUTOMATION"), QStringLiteral("stdio"));
  // Other tests may run the program at the same time: this one is an instance of its own.
  environment.insert(
      QStringLiteral("TESMIR_INSTANCE_KEY"),
      QStringLiteral("tesmir_vpn-ui-test-%1").arg(QCoreApplication::applicationPid()));
  // No settings file: the backend comes from the environment alone.
  environment.insert(QStringLiteral("TESMIR_SETTINGS"),
                     _settingsDir.filePath(QStringLiteral("absent.ini")));
  environment.insert(QStringLiteral("TESMIR_BACKEND_ENDPOINT"), backendUrl + QStringLiteral("/v1"));
  environment.insert(QStringLiteral("TESMIR_BACKEND_PROJECT_ID"), QStringLiteral("tesmir"));
  _process.setProcessEnvironment(environment);
  _process.start(QStringLiteral(TESMIR_VPN_BINARY), {});
  if (!_process.waitForStarted(10000)) ADD_FAILURE() << "tesmir_vpn did not start";
  EXPECT_EQ(_readAnswer(), QStringLiteral("ready"));
}

// A test that failed before quit leaves the program running, so it is killed here.
ProgramUnderTest::~ProgramUnderTest() {
  if (_process.state() != QProcess::NotRunning) {
    _process.kill();
    _process.waitForFinished(5000);
  }
}

QString ProgramUnderTest::errorOutput() {
  // Reading drains the error channel, so the text is kept and appended to, and later calls still
  // show earlier output.
  _errors += QString::fromUtf8(_process.readAllStandardError());
  return _errors;
}

// Waits up to 15 s. Output lines without the "automation> " prefix are skipped, and the loop gives
// up early once the program has stopped with no full line left. "error no answer" does not start
// with "ok", so isVisible reads it as not visible.
QString ProgramUnderTest::_readAnswer() {
  static const QByteArray kPrefix = "automation> ";
  QDeadlineTimer deadline(15000);
  while (!deadline.hasExpired()) {
    if (!_process.canReadLine()) {
      if (_process.state() != QProcess::Running) break;
      _process.waitForReadyRead(100);
      continue;
    }
    const QByteArray line = _process.readLine().trimmed();
    // Anything else the program prints is not an answer.
    if (line.startsWith(kPrefix)) return QString::fromUtf8(line.mid(kPrefix.size()));
  }
  ADD_FAILURE() << "no answer from the program\n" << errorOutput().toStdString();
  return QStringLiteral("error no answer");
}

QString ProgramUnderTest::command(const QString& line) {
  _process.write(line.toUtf8() + '\n');
  return _readAnswer();
}

QString ProgramUnderTest::get(const QString& objectName, const QString& property) {
  const QString answer = command(QStringLiteral("get ") + objectName + u' ' + property);
  EXPECT_TRUE(answer.startsWith(QLatin1String("ok"))) << answer.toStdString();
  // mid(3) drops "ok " and keeps the value: "ok 02:00" gives "02:00".
  return answer.mid(3);
}

bool ProgramUnderTest::isVisible(const QString& objectName) {
  // Only visible items are found.
  return command(QStringLiteral("get ") + objectName + QStringLiteral(" objectName"))
      .startsWith(QLatin1String("ok"));
}

// Polls every 100 ms and fails early if the program has exited. The 600 ms pause after the item
// appears covers the slide-in.
bool ProgramUnderTest::waitVisible(const QString& objectName, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!isVisible(objectName)) {
    if (deadline.hasExpired() || _process.state() != QProcess::Running) {
      ADD_FAILURE() << objectName.toStdString() << " never appeared\n"
                    << errorOutput().toStdString();
      return false;
    }
    QThread::msleep(100);
  }
  // A screen takes no input while it slides in (at most 480 ms).
  QThread::msleep(600);
  return true;
}

// Polls every 100 ms until the item can no longer be found, or fails at the deadline.
bool ProgramUnderTest::waitGone(const QString& objectName, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (isVisible(objectName)) {
    if (deadline.hasExpired()) {
      ADD_FAILURE() << objectName.toStdString() << " never went away";
      return false;
    }
    QThread::msleep(100);
  }
  return true;
}

void ProgramUnderTest::click(const QString& objectName) {
  EXPECT_EQ(command(QStringLiteral("click ") + objectName), QStringLiteral("ok"))
      << objectName.toStdString();
}

void ProgramUnderTest::type(const QString& objectName, const QString& text) {
  EXPECT_EQ(command(QStringLiteral("type ") + objectName + u' ' + text), QStringLiteral("ok"))
      << objectName.toStdString();
}

// The answer to close is not checked; only the process ending within 15 s counts. It returns -1 on
// timeout, otherwise the exit code, which the tests expect to be 0.
int ProgramUnderTest::quit() {
  command(QStringLiteral("close"));
  if (!_process.waitForFinished(15000)) {
    ADD_FAILURE() << "tesmir_vpn did not end after its window closed";
    return -1;
  }
  return _process.exitCode();
}

}  // namespace tesmir::testing
