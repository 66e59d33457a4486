#pragma once

// The program's diagnostics kept on disk: every Qt message of the application (qDebug, qInfo,
// qWarning, ...) and the native plug-in's lines on the standard streams ("[Corvane] ", and
// whatever it writes to standard error: "[Xray ", "[Tun2Socks ", ...) go, through the secret
// sanitiser, into a rotating file in the logs folder under the user's data folder.
// They still reach the terminal as before.

#include <QString>
#include <string_view>

namespace tesmir::desktop {

struct DiagnosticLogOptions {
  QString folder;                      // empty: defaultLogsFolder()
  bool captureStandardStreams = true;  // the plug-in's lines on stdout and stderr
};

// "<user's data folder>/logs".
QString defaultLogsFolder();

// The name of the current file in the folder (older ones end in ".1", ".2").
inline constexpr const char* kLogFileName = "tesmir_vpn.log";

// Starts writing; once per process (later calls change nothing). The streams are put back at
// exit.
void installDiagnosticLog(const DiagnosticLogOptions& options = {});

// The folder in use; empty before installDiagnosticLog.
QString diagnosticLogFolder();

// Puts the standard streams and Qt's message handler back (at exit and in tests).
void uninstallDiagnosticLog();

// Whether a line on a standard stream belongs in the log: the plug-in's own lines on standard
// output, every line of standard error. Other output (answers of the test automation) is not
// diagnostics.
bool isCapturedDiagnostic(bool standardError, std::string_view line);

}  // namespace tesmir::desktop
