#pragma once

// One HTTP request/response over Qt Network, awaited with QCoro, with a deadline for the whole
// exchange and a cap on the reply's body. Certificate checks are Qt's defaults and are never
// relaxed here.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

namespace tesmir {

// The largest reply body read. Real replies are a few kilobytes; a larger one is refused while it
// arrives, so a hostile or broken server cannot fill the memory.
inline constexpr qint64 kMaxReplyBytes = 4 * 1024 * 1024;

// How much of a reply an error or a log line keeps.
inline constexpr std::size_t kReplyExcerptBytes = 2000;

struct HttpExchange {
  int status = 0;  // the HTTP status; 0 when no HTTP answer arrived
  QByteArray body;
  QList<QNetworkReply::RawHeaderPair> headers;
  QList<QNetworkCookie> cookies;  // from Set-Cookie
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  QString errorString;
  bool timedOut = false;
  bool tooLarge = false;  // the body passed kMaxReplyBytes; nothing of it is kept

  bool answered() const { return status > 0; }
  QByteArray header(const QByteArray& name) const;
};

QCoro::Task<HttpExchange> sendHttp(QNetworkAccessManager& network, QNetworkRequest request,
                                   QByteArray verb, QByteArray body,
                                   std::chrono::milliseconds deadline);

// The first kReplyExcerptBytes of a reply (cut between two UTF-8 characters), with the whole
// size noted when it is cut.
std::string replyExcerpt(std::string_view reply);

// A short English description of a transport failure that names its kind, e.g.
// "Connection refused (127.0.0.1)" or "Connection timeout after 25 s".
std::string describeTransportFailure(const HttpExchange& exchange, const QUrl& url);

}  // namespace tesmir
