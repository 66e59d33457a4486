/*
 * Sends Qt messages and, when capture is on, standard error lines into one rotating file. Each
 * line is stamped with UTC time and a level tag and passed through sanitizeSecrets. A single
 * process-wide State holds the folder, the open file, the handler Qt had before and whether
 * capture runs. installDiagnosticLog fills that State and uninstallDiagnosticLog empties it; a
 * second install while a file is open does nothing. logLine is the only writer and takes
 * fileMutex, since capture readers call it from their own threads.
 */
#include "desktop/diagnostic_log.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "backend/debug_log.h"
#include "backend/secret_sanitizer.h"
#include "desktop/rotating_log_file.h"
#include "desktop/standard_stream_capture.h"

namespace tesmir::desktop {
namespace {

struct State {
  std::mutex fileMutex;  // the readers of the standard streams log from their own threads
  QString folder;
  std::unique_ptr<RotatingLogFile> file;
  QtMessageHandler previousHandler = nullptr;
  bool capturing = false;
};

State& state() {
  // A function-local static, built on first use, so every caller shares the one State whatever the
  // order of static initialisation.
  static State instance;
  return instance;
}

// Millisecond precision in UTC with a trailing "Z", so lines from different threads sort by time
// as text.
std::string timestamp() {
  return QDateTime::currentDateTimeUtc()
      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
      .toStdString();
}

// One letter per Qt level; critical becomes "E", and "?" covers a value outside the enum.
const char* levelName(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "D";
    case QtInfoMsg:
      return "I";
    case QtWarningMsg:
      return "W";
    case QtCriticalMsg:
      return "E";
    case QtFatalMsg:
      return "F";
  }
  return "?";
}

void logLine(const char* level, std::string_view text) {
  State& s = state();
  std::lock_guard lock(s.fileMutex);
  // Before install or after uninstall the file is null, so late lines from a handler or a reader
  // are dropped silently.
  if (!s.file) return;
  s.file->writeLine(timestamp() + " " + level + " " + sanitizeSecrets(text));
}

// Every message is written to the file first, then shown on the terminal by one of two routes.
void handleQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  State& s = state();
  logLine(levelName(type), message.toStdString());
  // Handing the message to the previous handler here would write it to the captured standard
  // error, and the reader would log it a second time as a "stderr" line.
  if (s.capturing) {
    // Straight to the terminal: standard error is captured, and the line is logged already.
    writeToOriginalStandardError(qFormatLogMessage(type, context, message).toStdString() + "\n");
  } else if (s.previousHandler) {
    s.previousHandler(type, context, message);
  }
}

}  // namespace

QString defaultLogsFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
      .filePath(QStringLiteral("logs"));
}

QString diagnosticLogFolder() { return state().folder; }

void installDiagnosticLog(const DiagnosticLogOptions& options) {
  State& s = state();
  // A file is open, so this is a repeated install and the options are ignored.
  if (s.file) return;
  s.folder = options.folder.isEmpty() ? defaultLogsFolder() : options.folder;
  QDir().mkpath(s.folder);
  {
    // The file is set under the same lock that logLine reads it under.
    std::lock_guard lock(s.fileMutex);
    s.file = std::make_unique<RotatingLogFile>(
        QDir(s.folder).filePath(QString::fromLatin1(kLogFileName)).toStdString());
  }
  // Installed only once the file exists, so the first messages have somewhere to go.
  s.previousHandler = qInstallMessageHandler(handleQtMessage);
  // capturing is true only when the capture reports it started; otherwise the handler falls back
  // to the previous handler.
  if (options.captureStandardStreams) {
    s.capturing = startStandardStreamCapture([](StandardStream stream, std::string_view line) {
      // Standard output holds no diagnostics (it carries the test automation's answers).
      if (stream == StandardStream::error) logLine("stderr", line);
    });
  }
  // At exit the streams go back, and the readers pass on their last lines to the terminal.
  static const bool uninstallAtExit = std::atexit(uninstallDiagnosticLog) == 0;
  // The static makes the atexit registration happen only once per process, even after an uninstall
  // and a new install.
  Q_UNUSED(uninstallAtExit);
  logEvent("App", QStringLiteral("Diagnostics are kept in ") + QDir::toNativeSeparators(s.folder));
}

// The order matters: capture stops first, so the readers' last lines still reach the open file.
// The handler goes back next. The file closes last, under the lock, so any later logLine sees
// null.
void uninstallDiagnosticLog() {
  State& s = state();
  if (!s.file) return;
  if (s.capturing) stopStandardStreamCapture();
  s.capturing = false;
  qInstallMessageHandler(s.previousHandler);
  s.previousHandler = nullptr;
  std::lock_guard lock(s.fileMutex);
  s.file.reset();
  s.folder.clear();
}

}  // namespace tesmir::desktop
