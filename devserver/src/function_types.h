#pragma once

#include "http_types.h"
#include "server_context.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>

namespace devserver {

// What a server function receives: the execution's body, path, method and headers, and the
// caller's identity as the server establishes it (never taken from the body).
struct FunctionCall {
  QString userId;  // empty for a guest
  QByteArray body;
  QString path;
  QString method;
  HeaderList headers;
  QString peerAddress;  // of the HTTP request that ran the function
};

// What a server function answers: an HTTP status and a body.
struct FunctionReply {
  int status = 200;
  QByteArray body;

  static FunctionReply json(int status, const QJsonObject& object) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact)};
  }
};

using FunctionHandler = std::function<FunctionReply(ServerContext&, const FunctionCall&)>;

}  // namespace devserver
