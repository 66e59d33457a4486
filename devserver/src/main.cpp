// devserver: a local stand-in for the hosted backend, for tests and the demo.
// Prints "devserver listening on http://127.0.0.1:<port>" on standard output once ready;
// everything else goes to standard error. SIGINT and SIGTERM stop it cleanly.

#include "http_limits.h"
#include "http_server.h"
#include "secrets.h"
#include "seed.h"
#include "server_context.h"
#include "server_options.h"
#include "store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  // Qt is here for its strings, JSON and SQL; the requests run on Boost.Asio's loop below.
  QCoreApplication app(argc, argv);
  QString error;
  const auto options = devserver::parseServerOptions(app.arguments(), &error);
  if (!options) {
    std::fprintf(stderr, "devserver: %s\n\n%s", qPrintable(error),
                 qPrintable(devserver::serverOptionsHelp()));
    return 2;
  }

  devserver::ServerContext context;
  context.options = *options;
  if (context.options.jwtKey.isEmpty()) context.options.jwtKey = devserver::randomBytes(32);
  context.codeKey = devserver::randomBytes(32);

  std::unique_ptr<devserver::Store> store;
  try {
    if (!QDir().mkpath(context.options.dataDir)) {
      throw std::runtime_error("cannot create " + context.options.dataDir.toStdString());
    }
    const QString databasePath = QDir(context.options.dataDir).filePath("devserver.sqlite");
    if (context.options.reset) {
      // The write-ahead log goes too, or SQLite would replay it onto the fresh file.
      for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(databasePath + suffix);
    }
    store = std::make_unique<devserver::Store>(databasePath);
    context.store = store.get();
    if (store->isEmpty() && !context.options.seedFile.isEmpty()) {
      devserver::applySeed(context, context.options.seedFile);
    }
    devserver::applyServerOverrides(context);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "devserver: %s\n", failure.what());
    return 1;
  }

  boost::asio::io_context io;
  devserver::HttpLimits limits;
  limits.maxConnections = context.options.maxConnections > 0
                              ? static_cast<std::size_t>(context.options.maxConnections)
                              : devserver::connectionCapForDescriptorLimit();
  limits.idleTimeout = std::chrono::seconds(context.options.idleTimeoutSeconds);
  limits.headerTimeout = std::chrono::seconds(context.options.headerTimeoutSeconds);
  limits.bodyTimeout = 3 * limits.headerTimeout;
  devserver::HttpServer server(io, context, limits);
  const std::uint16_t port = server.listen(context.options.port);
  if (port == 0) {
    std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%u\n",
                 static_cast<unsigned>(context.options.port));
    return 1;
  }
  context.publicUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
  boost::asio::signal_set stopSignals(io, SIGINT, SIGTERM);
  stopSignals.async_wait([&io](const boost::system::error_code&, int) { io.stop(); });
  // A reader of our log that went away must not take the server down with it.
  std::signal(SIGPIPE, SIG_IGN);

  std::printf("devserver listening on %s\n", qPrintable(context.publicUrl));
  std::fflush(stdout);
  io.run();
  std::fprintf(stderr, "devserver stopped\n");
  return 0;
}
