#include "backend/http_exchange.h"

#include <QNetworkCookie>
#include <QTimer>

#include <memory>

#include <qcoro/qcoronetworkreply.h>

namespace tesmir {

QByteArray HttpExchange::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

QCoro::Task<HttpExchange> sendHttp(QNetworkAccessManager& network, QNetworkRequest request,
                                   QByteArray verb, QByteArray body,
                                   std::chrono::milliseconds deadline) {
  // Cookies are handled by the caller; the manager's jar neither keeps nor sends any.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  // Requests carry secrets (the session header, a password or a JWT in the body) that a redirect
  // would repeat: only a redirect to the same scheme, host and port is followed. Any other comes
  // back as the 3xx answer itself.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  QSslConfiguration tls = request.sslConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);

  QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
      reply, [](QNetworkReply* r) { r->deleteLater(); });
  // Qt reads ahead of us no more than this.
  reply->setReadBufferSize(256 * 1024);

  // The body is taken as it arrives, so a reply over the cap is refused before it is whole.
  auto received = std::make_shared<QByteArray>();
  auto tooLarge = std::make_shared<bool>(false);
  auto refuseOverCap = [reply, tooLarge](qint64 size) {
    if (size <= kMaxReplyBytes || *tooLarge) return;
    *tooLarge = true;
    reply->abort();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseOverCap] {
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid()) refuseOverCap(announced.toLongLong());
  });
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, received, refuseOverCap] {
    refuseOverCap(received->size() + reply->bytesAvailable());
    if (reply->isOpen()) *received += reply->readAll();
  });

  auto timedOut = std::make_shared<bool>(false);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    reply->abort();
  });
  timer.start(deadline);

  if (!reply->isFinished()) co_await reply;
  timer.stop();

  HttpExchange result;
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.error = reply->error();
  result.errorString = reply->errorString();
  result.timedOut = *timedOut;
  result.tooLarge = *tooLarge;
  if (!result.timedOut && !result.tooLarge && reply->isOpen()) {
    *received += reply->readAll();
    refuseOverCap(received->size());
    result.tooLarge = *tooLarge;
  }
  if (!result.timedOut && !result.tooLarge) {
    result.body = std::move(*received);
    result.headers = reply->rawHeaderPairs();
    result.cookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
  } else {
    result.status = 0;
  }
  co_return result;
}

std::string replyExcerpt(std::string_view reply) {
  if (reply.size() <= kReplyExcerptBytes) return std::string(reply);
  std::size_t end = kReplyExcerptBytes;
  // Step back over continuation bytes so no character is cut in two.
  while (end > 0 && (static_cast<unsigned char>(reply[end]) & 0xC0) == 0x80) --end;
  return std::string(reply.substr(0, end)) + "… (" + std::to_string(reply.size()) + " bytes)";
}

std::string describeTransportFailure(const HttpExchange& exchange, const QUrl& url) {
  const QString host = url.host();
  if (exchange.tooLarge) {
    return "Reply too large from " + host.toStdString() + " (over " +
           std::to_string(kMaxReplyBytes / (1024 * 1024)) + " MB)";
  }
  if (exchange.timedOut) return "Connection timeout (" + host.toStdString() + ")";
  switch (exchange.error) {
    case QNetworkReply::ConnectionRefusedError:
      return "Connection refused (" + host.toStdString() + ")";
    case QNetworkReply::HostNotFoundError:
      return "Failed host lookup: " + host.toStdString();
    case QNetworkReply::TimeoutError:
      return "Connection timeout (" + host.toStdString() + ")";
    case QNetworkReply::RemoteHostClosedError:
      return "Connection closed by " + host.toStdString();
    case QNetworkReply::SslHandshakeFailedError:
      return "Secure connection failed (certificate refused) to " + host.toStdString();
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
      return "Connection failed, no route to " + host.toStdString();
    default:
      return "Connection failed: " + exchange.errorString.toStdString();
  }
}

}  // namespace tesmir
