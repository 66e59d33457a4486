#pragma once

// One HTTP request/response over Qt Network, awaited with QCoro, with a deadline for the whole
// exchange. Certificate checks are Qt's defaults and are never relaxed here.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <string>

#include <qcoro/qcorotask.h>

namespace tesmir {

struct HttpExchange {
  int status = 0;  // the HTTP status; 0 when no HTTP answer arrived
  QByteArray body;
  QList<QNetworkReply::RawHeaderPair> headers;
  QList<QNetworkCookie> cookies;  // from Set-Cookie
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorString;
  bool timedOut = false;

  bool answered() const { return status > 0; }
  QByteArray header(const QByteArray& name) const;
};

QCoro::Task<HttpExchange> sendHttp(QNetworkAccessManager& network, QNetworkRequest request,
                                   QByteArray verb, QByteArray body,
                                   std::chrono::milliseconds deadline);

// A short English description of a transport failure that names its kind, e.g.
// "Connection refused (127.0.0.1)" or "Connection timeout after 25 s".
std::string describeTransportFailure(const HttpExchange& exchange, const QUrl& url);

}  // namespace tesmir
