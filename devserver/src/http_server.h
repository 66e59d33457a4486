#pragma once

#include "server_context.h"

#include <QAbstractHttpServer>

namespace devserver {

// The HTTP front: turns each request into an HttpRequest, lets the router answer it and
// writes the reply with every header the router set (several Set-Cookie included). One
// line per request goes to the log: method, path, status and time; never a header or a
// body, so no password, session, ticket or token reaches the log.
class HttpServer : public QAbstractHttpServer {
 public:
  explicit HttpServer(ServerContext& context, QObject* parent = nullptr);

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  ServerContext& context_;
};

}  // namespace devserver
