#include "http_server.h"

#include "router.h"

#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QUrl>

namespace devserver {
namespace {

QString methodName(QHttpServerRequest::Method method) {
  using M = QHttpServerRequest::Method;
  switch (method) {
    case M::Get:
      return QStringLiteral("GET");
    case M::Put:
      return QStringLiteral("PUT");
    case M::Delete:
      return QStringLiteral("DELETE");
    case M::Post:
      return QStringLiteral("POST");
    case M::Head:
      return QStringLiteral("HEAD");
    case M::Options:
      return QStringLiteral("OPTIONS");
    case M::Patch:
      return QStringLiteral("PATCH");
    case M::Connect:
      return QStringLiteral("CONNECT");
    case M::Trace:
      return QStringLiteral("TRACE");
    default:
      return QStringLiteral("UNKNOWN");
  }
}

// The path as one log line: control characters (a decoded "%0A" among them) are written as
// \xNN, so a request can never add a line of its own to the log, which is the demo's SMS
// gateway.
QString loggablePath(const QString& path) {
  QString out;
  for (const QChar c : path) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

// An IPv4 caller on a dual-stack socket reads as ::ffff:a.b.c.d; it is shown as a.b.c.d.
QString callerAddress(const QTcpSocket& socket) {
  const QHostAddress peer = socket.peerAddress();
  bool isV4 = false;
  const quint32 v4 = peer.toIPv4Address(&isV4);
  return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

}  // namespace

HttpServer::HttpServer(ServerContext& context, QObject* parent)
    : QAbstractHttpServer(parent), context_(context) {}

bool HttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  QElapsedTimer timer;
  timer.start();
  HttpRequest input;
  input.method = methodName(request.method());
  input.path = request.url().path(QUrl::FullyDecoded);
  input.rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
  input.headers = request.headers();
  input.body = request.body();
  input.peerAddress = callerAddress(*socket);

  const HttpResponse output = routeRequest(context_, input);

  QHttpServerResponder responder = makeResponder(request, socket);
  responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(output.status));
  for (const auto& [name, value] : output.headers) responder.writeHeader(name, value);
  responder.writeHeader("Content-Length", QByteArray::number(output.body.size()));
  // A HEAD answer tells the body's length but carries no body.
  responder.writeBody(input.method == QLatin1String("HEAD") ? QByteArray() : output.body);

  qInfo("[devserver] %s %s %d %.1f ms", qPrintable(input.method),
        qPrintable(loggablePath(input.path)), output.status,
        static_cast<double>(timer.nsecsElapsed()) / 1e6);
  return true;
}

void HttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  // handleRequest answers everything; this only runs if that ever changes.
  makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace devserver
