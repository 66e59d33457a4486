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

  const HttpResponse output = routeRequest(context_, input);

  QHttpServerResponder responder = makeResponder(request, socket);
  responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(output.status));
  for (const auto& [name, value] : output.headers) responder.writeHeader(name, value);
  responder.writeHeader("Content-Length", QByteArray::number(output.body.size()));
  responder.writeBody(output.body);

  qInfo("[devserver] %s %s %d %.1f ms", qPrintable(input.method), qPrintable(input.path),
        output.status, static_cast<double>(timer.nsecsElapsed()) / 1e6);
  return true;
}

void HttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  // handleRequest answers everything; this only runs if that ever changes.
  makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

}  // namespace devserver
