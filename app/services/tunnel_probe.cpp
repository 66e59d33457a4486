/*
 * Sends one HEAD request and reports whether any HTTP status came back. A single manager, built on
 * the first call, serves every probe. The coroutine resumes when the reply finishes or when the
 * transfer timeout aborts it.
 */
#include "services/tunnel_probe.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

namespace tesmir {

QCoro::Task<bool> probeThroughTunnel(QUrl url, std::chrono::milliseconds timeout) {
  // One manager for every probe, on the UI thread: it keeps no connection between probes.
  static QNetworkAccessManager* const manager = [] {
    auto* created = new QNetworkAccessManager();
    created->setProxy(QNetworkProxy::NoProxy);
    return created;
  }();
  QNetworkRequest request(url);
  request.setTransferTimeout(static_cast<int>(timeout.count()));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setRawHeader("Connection", "close");
  QNetworkReply* reply = manager->head(request);
  co_await reply;
  // A timed-out or refused request has no status attribute, so toInt gives 0 and the probe counts
  // as unanswered. Any status counts as an answer, even 404 or 500.
  const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() > 0;
  reply->deleteLater();
  co_return answered;
}

}  // namespace tesmir
