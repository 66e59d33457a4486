/*
 * Builds a ServerOptions from the process environment and then the command line, and supplies the
 * usage text. Environment values are read first, so a later --vless-host or --vless-port flag
 * overrides them. Flags are matched one at a time. A flag that takes a value consumes the next
 * argument through two small helpers, and one of them also range-checks integers. The first bad
 * argument stops parsing and leaves a message in the caller's error string, and the required
 * values are checked only after every flag has been read.
 */
#include "server_options.h"

#include <QProcessEnvironment>

namespace devserver {
namespace {

// Accepts only text that QString::toInt reads as a whole decimal integer inside the inclusive
// range. On failure `out` is left untouched, so the field keeps its default; for example, "70000"
// checked against 1..65535 returns false.
bool readInt(const QString& text, int minimum, int maximum, int* out) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (!ok || value < minimum || value > maximum) return false;
  *out = value;
  return true;
}

}  // namespace

// Plain text for the usage message. The parser never reads it, so a new flag has to be added both
// here and in parseServerOptions.
QString serverOptionsHelp() {
  return QStringLiteral(
      "Usage: devserver [options]\n"
      "  --port N                 port on 127.0.0.1 (0: any free port; default 0)\n"
      "  --data-dir DIR           where the SQLite database lives (required)\n"
      "  --seed FILE              seed data applied to a fresh data directory\n"
      "  --reset                  forget the stored data and seed again\n"
      "  --project ID             project identifier (default tesmir)\n"
      "  --test-endpoints         enable /__test/* (SMS outbox, clock)\n"
      "  --gateway-url URL        base of the payment gateway pages (default: this server)\n"
      "  --vless-host HOST        host of the seeded server configuration\n"
      "  --vless-port N           port of the seeded server configuration\n"
      "  --otp-ttl S              verification code lifetime (default 120)\n"
      "  --otp-resend S           wait before another code to the same phone (default 60)\n"
      "  --otp-attempts N         wrong codes allowed per code (default 5)\n"
      "  --ticket-ttl S           verification ticket lifetime (default 600)\n"
      "  --session-rate-limit N   sign-ins per e-mail per hour (default 10)\n"
      "  --password-iterations N  PBKDF2 iterations for new password hashes\n"
      "  --allow-origin ORIGIN    accept this Origin on writes (repeatable)\n"
      "  --max-connections N      open connections at most (default: a quarter of the\n"
      "                           descriptor limit, between 8 and 1024)\n"
      "  --idle-timeout S         close a connection idle this long (default 30)\n"
      "  --header-timeout S       time for a request's header block (default 10; its body\n"
      "                           and the answer get three times as long)\n"
      "Environment: TESMIR_DEVSERVER_JWT_SECRET (token key; drawn at start when unset),\n"
      "  TESMIR_DEVSERVER_VLESS_HOST, TESMIR_DEVSERVER_VLESS_PORT.\n");
}

std::optional<ServerOptions> parseServerOptions(const QStringList& arguments, QString* error) {
  ServerOptions options;
  // An unset variable reads as an empty string. That gives an empty jwtKey and vlessHost, and the
  // port check below is skipped.
  const auto env = QProcessEnvironment::systemEnvironment();
  options.jwtKey = env.value(QStringLiteral("TESMIR_DEVSERVER_JWT_SECRET")).toUtf8();
  options.vlessHost = env.value(QStringLiteral("TESMIR_DEVSERVER_VLESS_HOST"));
  const QString envPort = env.value(QStringLiteral("TESMIR_DEVSERVER_VLESS_PORT"));
  if (!envPort.isEmpty() && !readInt(envPort, 1, 65535, &options.vlessPort)) {
    *error = QStringLiteral("TESMIR_DEVSERVER_VLESS_PORT must be a port number");
    return std::nullopt;
  }

  // Starts at 1 because arguments[0] is the program name, as in argv.
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& flag = arguments[i];
    // Copies the flag's value and advances i past it, so the loop does not treat that value as
    // another flag. At the end of the list it reports the flag as lacking its value.
    auto next = [&](QString* value) {
      if (i + 1 >= arguments.size()) {
        *error = flag + QStringLiteral(" needs a value");
        return false;
      }
      *value = arguments[++i];
      return true;
    };
    // Runs next and then readInt, and the error names the allowed range. For example,
    // "--idle-timeout 0" fails with "--idle-timeout needs a number from 1 to 3600".
    auto nextInt = [&](int minimum, int maximum, int* out) {
      QString value;
      if (!next(&value)) return false;
      if (!readInt(value, minimum, maximum, out)) {
        *error = flag + QStringLiteral(" needs a number from %1 to %2").arg(minimum).arg(maximum);
        return false;
      }
      return true;
    };
    bool ok = true;
    int number = 0;
    if (flag == QLatin1String("--port")) {
      // --port is the only number flag that accepts 0, meaning any free port. The value passes
      // through an int because the field is a quint16.
      ok = nextInt(0, 65535, &number);
      options.port = static_cast<quint16>(number);
    } else if (flag == QLatin1String("--data-dir")) {
      ok = next(&options.dataDir);
    } else if (flag == QLatin1String("--seed")) {
      ok = next(&options.seedFile);
    } else if (flag == QLatin1String("--reset")) {
      options.reset = true;
    } else if (flag == QLatin1String("--project")) {
      ok = next(&options.projectId);
    } else if (flag == QLatin1String("--test-endpoints")) {
      options.testEndpoints = true;
    } else if (flag == QLatin1String("--gateway-url")) {
      ok = next(&options.gatewayBaseUrl);
    } else if (flag == QLatin1String("--vless-host")) {
      ok = next(&options.vlessHost);
    } else if (flag == QLatin1String("--vless-port")) {
      ok = nextInt(1, 65535, &options.vlessPort);
    } else if (flag == QLatin1String("--otp-ttl")) {
      ok = nextInt(1, 86400, &options.otpTtlSeconds);
    } else if (flag == QLatin1String("--otp-resend")) {
      ok = nextInt(0, 86400, &options.otpResendSeconds);
    } else if (flag == QLatin1String("--otp-attempts")) {
      ok = nextInt(1, 100, &options.otpMaxAttempts);
    } else if (flag == QLatin1String("--ticket-ttl")) {
      ok = nextInt(1, 86400, &options.ticketTtlSeconds);
    } else if (flag == QLatin1String("--session-rate-limit")) {
      ok = nextInt(1, 1000000, &options.sessionRateLimit);
    } else if (flag == QLatin1String("--password-iterations")) {
      ok = nextInt(1000, 10000000, &options.passwordIterations);
    } else if (flag == QLatin1String("--max-connections")) {
      ok = nextInt(1, 100000, &options.maxConnections);
    } else if (flag == QLatin1String("--idle-timeout")) {
      ok = nextInt(1, 3600, &options.idleTimeoutSeconds);
    } else if (flag == QLatin1String("--header-timeout")) {
      ok = nextInt(1, 3600, &options.headerTimeoutSeconds);
    } else if (flag == QLatin1String("--allow-origin")) {
      // Repeatable: each occurrence appends one origin, and duplicates are kept as given.
      QString origin;
      ok = next(&origin);
      options.allowedOrigins.append(origin);
    } else {
      *error = QStringLiteral("unknown option ") + flag;
      return std::nullopt;
    }
    // The message has already been written by next or nextInt.
    if (!ok) return std::nullopt;
  }
  // Checked after the loop, so flag order does not matter and this is reported only when every
  // flag parsed.
  if (options.dataDir.isEmpty()) {
    *error = QStringLiteral("--data-dir is required");
    return std::nullopt;
  }
  // The default is non-empty, so this fires only when an empty value was passed explicitly.
  if (options.projectId.isEmpty()) {
    *error = QStringLiteral("--project must not be empty");
    return std::nullopt;
  }
  return options;
}

}  // namespace devserver
