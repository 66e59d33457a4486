#pragma once

// Starts a real devserver process on a free loopback port and talks HTTP to it.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace devserver::testing {

struct HttpReply {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;

  QJsonObject json() const;
  QByteArray header(const QByteArray& name) const;  // first, case-insensitive
  QList<QByteArray> headerValues(const QByteArray& name) const;
};

class DevServer {
 public:
  // Starts with the repository's seed, the test endpoints and quick password hashing.
  explicit DevServer(const QStringList& extraArguments = {});
  ~DevServer();

  const QString& url() const { return url_; }  // http://127.0.0.1:<port>
  QString dataDir() const { return dataDir_.path(); }
  qint64 processId() const { return process_->processId(); }

  // Stops with SIGTERM; returns the exit code (-1 when it had to be killed).
  int stop();
  // Starts again on the same data directory (a restart of the backend).
  void restart(const QStringList& extraArguments = {});
  // Everything the server wrote to standard error so far.
  QString log();

  // One request. `headers` are sent as given; no cookie jar is involved.
  HttpReply request(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const QList<QPair<QByteArray, QByteArray>>& headers = {});

  // Conveniences for the REST API (project header included).
  HttpReply api(const QByteArray& method, const QString& path, const QJsonObject& body = {},
                const QList<QPair<QByteArray, QByteArray>>& headers = {});
  // Signs in and returns the session value (from X-Fallback-Cookies).
  QByteArray signIn(const QString& email, const QString& password);
  // Runs a function synchronously as the given session (empty: guest); returns the
  // execution object.
  QJsonObject execute(const QString& functionId, const QJsonObject& body,
                      const QByteArray& session = {});

 private:
  void launch(const QStringList& extraArguments);

  QTemporaryDir dataDir_;
  std::unique_ptr<QProcess> process_;
  QString url_;
  QString stderrText_;
};

// The "responseBody" of an execution, parsed.
QJsonObject responseBody(const QJsonObject& execution);

}  // namespace devserver::testing
