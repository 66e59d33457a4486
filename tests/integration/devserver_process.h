#pragma once

// Starts the devserver on a free loopback port with a fresh data directory and the seed data, and
// stops it at the end. Tests talk to it over real HTTP.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

#include "backend/backend_settings.h"
#include "models/json.h"

namespace tesmir::testing {

class DevServerProcess {
 public:
  // Raises std::runtime_error when the server does not come up.
  explicit DevServerProcess(const QStringList& extraArguments = {});
  ~DevServerProcess();

  QString baseUrl() const { return _baseUrl; }  // http://127.0.0.1:<port>
  BackendSettings settings() const;

  // The test-only endpoints (blocking; for test set-up only).
  Json getJson(const QString& path);
  Json postJson(const QString& path, const Json& body);

  // The server's log so far (standard error).
  QString log();

 private:
  QTemporaryDir _dataDir;
  std::unique_ptr<QProcess> _process;
  QString _baseUrl;
  QByteArray _log;
};

}  // namespace tesmir::testing
