/*
 * Checks the log end to end in a temporary folder. Qt messages and standard error lines must land
 * in the file with secrets removed and standard output kept out. After an uninstall, nothing more
 * may be written and the folder must read empty. Each test installs and uninstalls on its own,
 * because a second install while a file is open does nothing.
 */
#include "desktop/diagnostic_log.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>

namespace tesmir::desktop {
namespace {

// A missing file fails to open, and the result is then an empty string.
QString readLog(const QString& folder) {
  QFile file(QDir(folder).filePath(QString::fromLatin1(kLogFileName)));
  file.open(QIODevice::ReadOnly);
  return QString::fromUtf8(file.readAll());
}

// Each stream has its own reader thread: wait until both streams' lines are there.
QString waitForLog(const QString& folder, const QStringList& expected) {
  // Complete when every expected fragment appears somewhere in the text.
  const auto complete = [&](const QString& text) {
    return std::all_of(expected.begin(), expected.end(),
                       [&](const QString& line) { return text.contains(line); });
  };
  QString text;
  // Polls at most 200 times 10 ms, about two seconds, and returns the last read even if incomplete
  // so the assertions print it.
  for (int i = 0; i < 200 && !complete(text = readLog(folder)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

TEST(DiagnosticLogTest, QtMessagesAndThePluginsStreamLinesReachTheFileWithoutSecrets) {
  QTemporaryDir dir;
  // Capture on, so the plug-in-style stderr lines are read by the reader threads.
  installDiagnosticLog({dir.path(), true});
  EXPECT_EQ(diagnosticLogFolder(), dir.path());

  qInfo("[VpnService] import vless://5f2c6a1e-8d3b@host:443?type=ws#remark failed");
  qWarning("[AuthService] sign-in answer {\"password\": \"hunter2\", \"secret\": \"s3cr3t\"}");
  // "ANSWER" goes to standard output, which the log never records; the loop below checks it is
  // absent.
  std::cout << "ANSWER get passwordField hunter2" << std::endl;  // automation, not diagnostics
  std::fprintf(stderr, "[Corvane] Starting VLESS with uuid=5f2c6a1e-8d3b-4c7a-9e10-2b4d6f8a0c1e\n");
  std::fprintf(stderr, "[Xray 123] token: eyJhbGciOiJIUzI1NiJ9.payload.sig\n");
  std::fflush(stderr);

  const QString log =
      waitForLog(dir.path(), {QStringLiteral("[Xray 123]"), QStringLiteral("[Corvane] Starting")});
  // Uninstalling before the checks puts the streams back and closes the file.
  uninstallDiagnosticLog();

  EXPECT_TRUE(log.contains(QStringLiteral(" I [VpnService] import vless://[REDACTED_CONFIG]")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(" W [AuthService] sign-in answer"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(" stderr [Corvane] Starting VLESS")))
      << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral(" stderr [Xray 123] token"))) << log.toStdString();
  // Each fragment is a piece of a secret from the lines above, or the standard output marker, and
  // none may appear in the file.
  for (const char* secret : {"hunter2", "s3cr3t", "5f2c6a1e", "eyJhbGci", "ANSWER"}) {
    EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret << "\n" << log.toStdString();
  }
}

TEST(DiagnosticLogTest, AfterUninstallNothingMoreIsWritten) {
  QTemporaryDir dir;
  // Capture off, so only the Qt handler writes to the file.
  installDiagnosticLog({dir.path(), false});
  qInfo("[App] before");
  uninstallDiagnosticLog();
  qInfo("[App] after");
  const QString log = readLog(dir.path());
  EXPECT_TRUE(log.contains(QStringLiteral("[App] before")));
  EXPECT_FALSE(log.contains(QStringLiteral("[App] after")));
  // Uninstall also clears the folder that diagnosticLogFolder reports.
  EXPECT_TRUE(diagnosticLogFolder().isEmpty());
}

}  // namespace
}  // namespace tesmir::desktop
