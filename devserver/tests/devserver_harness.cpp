/*
 * Implements the test harness around a real devserver child process. DevServer creates a fresh
 * temporary data directory and launches the binary on it. It then reads standard output until the
 * first line arrives, and takes the base URL from that ready line. request sends one HTTP call
 * synchronously by spinning a local event loop. api, signIn and execute are built on top of it.
 * Standard error is gathered into one text across stop, restart and log, so output from every
 * launch is kept.
 */
#include "devserver_harness.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <stdexcept>

namespace devserver::testing {
namespace {

// Qt networking and event loops need an application object, so one is made here only if none
// exists yet. argc and argv are static because Qt requires them to stay valid for the
// application's whole lifetime.
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "devserver_test";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

}  // namespace

QJsonObject HttpReply::json() const { return QJsonDocument::fromJson(body).object(); }

// Returns an empty array when no header matches; with repeated headers only the first value is
// returned.
QByteArray HttpReply::header(const QByteArray& name) const {
  const auto values = headerValues(name);
  return values.isEmpty() ? QByteArray() : values.first();
}

QList<QByteArray> HttpReply::headerValues(const QByteArray& name) const {
  QList<QByteArray> values;
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) values.append(value);
  }
  return values;
}

DevServer::DevServer(const QStringList& extraArguments) {
  ensureApplication();
  // QTemporaryDir reports failure through isValid rather than throwing, so the check happens here,
  // before any process starts.
  if (!dataDir_.isValid()) throw std::runtime_error("no temporary directory");
  launch(extraArguments);
}

DevServer::~DevServer() { stop(); }

void DevServer::launch(const QStringList& extraArguments) {
  process_ = std::make_unique<QProcess>();
  // Port 0 lets the system choose a free port; the real address is known only from the ready line
  // read below.
  QStringList arguments{"--port",
                        "0",
                        "--data-dir",
                        dataDir_.path(),
                        "--seed",
                        QStringLiteral(DEVSERVER_SEED_FILE),
                        "--test-endpoints",
                        "--password-iterations",
                        "1000"};
  arguments += extraArguments;
  process_->start(QStringLiteral(DEVSERVER_BINARY), arguments);
  if (!process_->waitForStarted(10000)) throw std::runtime_error("devserver did not start");
  QByteArray out;
  // Output can arrive in pieces, so reading repeats until a newline appears. Each wait is bounded
  // at ten seconds, and on a timeout the error carries the collected standard error.
  while (!out.contains('\n')) {
    if (!process_->waitForReadyRead(10000)) {
      stderrText_ += QString::fromUtf8(process_->readAllStandardError());
      throw std::runtime_error("devserver printed no ready line: " + stderrText_.toStdString());
    }
    out += process_->readAllStandardOutput();
  }
  const QByteArray line = out.left(out.indexOf('\n'));
  const QByteArray prefix = "devserver listening on ";
  if (!line.startsWith(prefix)) throw std::runtime_error("unexpected line: " + line.toStdString());
  url_ = QString::fromUtf8(line.mid(prefix.size()));
}

int DevServer::stop() {
  // When nothing is running, no signal is sent: the last exit code is returned, or -1 if no
  // process was ever launched. The destructor and restart both rely on this.
  if (!process_ || process_->state() == QProcess::NotRunning)
    return process_ ? process_->exitCode() : -1;
  process_->terminate();
  // A server that ignores SIGTERM for ten seconds is killed, and the result is then -1.
  if (!process_->waitForFinished(10000)) {
    process_->kill();
    process_->waitForFinished(5000);
    stderrText_ += QString::fromUtf8(process_->readAllStandardError());
    return -1;
  }
  stderrText_ += QString::fromUtf8(process_->readAllStandardError());
  // A crash counts as -1, even though exitCode would return a number.
  return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

void DevServer::restart(const QStringList& extraArguments) {
  stop();
  launch(extraArguments);
}

QString DevServer::log() {
  if (process_) stderrText_ += QString::fromUtf8(process_->readAllStandardError());
  return stderrText_;
}

HttpReply DevServer::request(const QByteArray& method, const QString& path, const QByteArray& body,
                             const QList<QPair<QByteArray, QByteArray>>& headers) {
  QNetworkAccessManager manager;
  // With no cookie jar and manual cookie control, a reply's Set-Cookie never reaches a later
  // request; a session travels only through explicit headers.
  manager.setCookieJar(nullptr);
  QNetworkRequest request(QUrl(url_ + path));
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // The test endpoints answer only their own callers.
  if (path.startsWith(QLatin1String("/__test/"))) request.setRawHeader("X-Devserver-Test", "1");
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // JSON is the default only when the caller set no Content-Type, so raw bodies can keep their own
  // type.
  if (!body.isEmpty() && !request.hasRawHeader("Content-Type")) {
    request.setRawHeader("Content-Type", "application/json");
  }
  QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The loop quits on whichever comes first, the reply or the fifteen-second timer; isFinished
  // then shows which one it was.
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  loop.exec();
  if (!reply->isFinished()) throw std::runtime_error("request timed out: " + path.toStdString());
  HttpReply result;
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.body = reply->readAll();
  result.headers = reply->rawHeaderPairs();
  reply->deleteLater();
  return result;
}

HttpReply DevServer::api(const QByteArray& method, const QString& path, const QJsonObject& body,
                         const QList<QPair<QByteArray, QByteArray>>& headers) {
  QList<QPair<QByteArray, QByteArray>> all{{"X-Appwrite-Project", "tesmir"}};
  all += headers;
  // An empty object sends no body at all, so request adds no Content-Type either.
  const QByteArray payload =
      body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  return request(method, "/v1" + path, payload, all);
}

QByteArray DevServer::signIn(const QString& email, const QString& password) {
  const HttpReply reply =
      api("POST", "/account/sessions/email", {{"email", email}, {"password", password}});
  if (reply.status != 201) {
    throw std::runtime_error("sign-in failed: " + reply.body.toStdString());
  }
  // The session is read from a JSON object in the X-Fallback-Cookies header; if the header or key
  // is missing, the result is empty.
  return QJsonDocument::fromJson(reply.header("X-Fallback-Cookies"))
      .object()
      .value("a_session_tesmir")
      .toString()
      .toUtf8();
}

QJsonObject DevServer::execute(const QString& functionId, const QJsonObject& body,
                               const QByteArray& session) {
  QList<QPair<QByteArray, QByteArray>> headers;
  if (!session.isEmpty()) headers.append({"X-Appwrite-Session", session});
  // The function's own body is sent as a compact JSON string inside the execution request.
  const QJsonObject execution{
      {"body", QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))},
      {"async", false},
      {"path", "/"},
      {"method", "POST"},
      {"headers", QJsonObject{{"Content-Type", "application/json"}}}};
  const HttpReply reply =
      api("POST", "/functions/" + functionId + "/executions", execution, headers);
  QJsonObject result = reply.json();
  result.insert("httpStatus", reply.status);  // for checks on the REST layer itself
  return result;
}

// A missing or non-JSON responseBody yields an empty object.
QJsonObject responseBody(const QJsonObject& execution) {
  return QJsonDocument::fromJson(execution.value("responseBody").toString().toUtf8()).object();
}

}  // namespace devserver::testing
