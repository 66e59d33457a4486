#pragma once

// The program's diagnostics kept on disk: every Qt message of the application (qDebug, qInfo,
// qWarning, ...) and every line on standard error (the native plug-in's "[Corvane] ",
// "[VpnService] ", ..., the core's "[Xray ", "[Tun2Socks ", ...) go, through the secret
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

}  // namespace tesmir::desktop
