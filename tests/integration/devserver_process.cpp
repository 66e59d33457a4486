/*
 * Runs the devserver as a child process for one test and offers blocking HTTP helpers for its
 * test-only routes. The constructor starts it on port 0 with a temporary data directory and the
 * seed file. It then reads standard output until the listening line reveals the real base URL.
 * settings() derives the client's endpoint and payment host from that URL. getJson and postJson
 * each run a local event loop until the reply finishes. The destructor terminates the process and
 * kills it if it does not exit.
 */
#include "devserver_process.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <stdexcept>

namespace tesmir::testing {

DevServerProcess::DevServerProcess(const QStringList& extraArguments)
    : _process(std::make_unique<QProcess>()) {
  // The temporary directory is created as a member before this body runs; without it the server
  // has no data directory.
  if (!_dataDir.isValid()) throw std::runtime_error("no temporary directory");
  const QString seed = qEnvironmentVariable("TESMIR_SOURCE_DIR") + "/devserver/seed.json";
  _process->setProgram(QStringLiteral(TESMIR_DEVSERVER_PATH));
  // Port 0 leaves the choice of port to the server, which then reports it on standard output.
  _process->setArguments({"--port", "0", "--data-dir", _dataDir.path(), "--seed", seed,
                          "--test-endpoints", "--password-iterations", "1000",
                          "--session-rate-limit", "1000"});
  _process->setArguments(_process->arguments() + extraArguments);
  _process->start();
  if (!_process->waitForStarted(10000)) throw std::runtime_error("devserver did not start");
  static const QRegularExpression kReady(
      QStringLiteral("devserver listening on (http://127\\.0\\.0\\.1:\\d+)"));
  QByteArray out;
  // Output may arrive in pieces, so it is collected and matched again after each read. If 15 s
  // pass with no output, this throws with the server's standard error.
  while (_baseUrl.isEmpty()) {
    if (!_process->waitForReadyRead(15000)) {
      throw std::runtime_error("devserver did not report its port: " +
                               _process->readAllStandardError().toStdString());
    }
    out += _process->readAllStandardOutput();
    const auto match = kReady.match(QString::fromUtf8(out));
    if (match.hasMatch()) _baseUrl = match.captured(1);
  }
}

DevServerProcess::~DevServerProcess() {
  _process->terminate();
  // Allows 10 s for a graceful stop, then kills the process and waits 5 s more.
  if (!_process->waitForFinished(10000)) {
    _process->kill();
    _process->waitForFinished(5000);
  }
}

BackendSettings DevServerProcess::settings() const {
  BackendSettings settings;
  settings.endpoint = _baseUrl + "/v1";
  settings.projectId = QStringLiteral("tesmir");
  settings.paymentHost = _baseUrl;
  settings.gatewayHost = QStringLiteral("127.0.0.1");
  return settings;
}

namespace {

Json runBlocking(QNetworkAccessManager& network, QNetworkReply* reply) {
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  const QByteArray body = reply->readAll();
  // deleteLater frees the reply on a later pass of the event loop, after its body has been read.
  reply->deleteLater();
  (void)network;
  return Json::parse(body.toStdString(), nullptr, false);
}

}  // namespace

Json DevServerProcess::getJson(const QString& path) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(_baseUrl + path)};
  request.setRawHeader("X-Devserver-Test", "1");  // what its test endpoints ask for
  return runBlocking(network, network.get(request));
}

Json DevServerProcess::postJson(const QString& path, const Json& body) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(_baseUrl + path)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("X-Devserver-Test", "1");
  return runBlocking(network, network.post(request, QByteArray::fromStdString(body.dump())));
}

// Each call drains new standard-error output into _log, so every call returns everything logged
// since the start.
QString DevServerProcess::log() {
  _log += _process->readAllStandardError();
  return QString::fromUtf8(_log);
}

}  // namespace tesmir::testing
