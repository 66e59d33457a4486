#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace devserver {

// Everything the server can be told at start, from the command line or the environment.
struct ServerOptions {
  quint16 port = 0;  // 0: any free port
  QString dataDir;
  QString seedFile;
  bool reset = false;  // forget the stored data and seed again
  QString projectId = QStringLiteral("tesmir");
  bool testEndpoints = false;
  QByteArray jwtKey;       // drawn at start when not given
  QString gatewayBaseUrl;  // where payment pages are served; empty: this server
  QString vlessHost;       // overrides the seeded server configuration when set
  int vlessPort = 0;
  int otpTtlSeconds = 120;
  int otpResendSeconds = 60;
  int otpMaxAttempts = 5;
  int ticketTtlSeconds = 600;
  int sessionRateLimit = 10;      // e-mail session creations per hour per e-mail
  int jwtRateLimit = 100;         // JWTs per hour per user
  int passwordIterations = 0;     // 0: the default
  QStringList allowedOrigins;     // Origin values accepted on writes
  int maxConnections = 0;         // open connections at most; 0: from the descriptor limit
  int idleTimeoutSeconds = 30;    // a kept-alive connection waiting for its next request
  int headerTimeoutSeconds = 10;  // from a request's first byte to the end of its header
};

// Parses argv (and the TESMIR_DEVSERVER_* environment). Returns nothing and fills `error`
// on a bad command line; `helpText` explains the flags.
std::optional<ServerOptions> parseServerOptions(const QStringList& arguments, QString* error);
QString serverOptionsHelp();

}  // namespace devserver
