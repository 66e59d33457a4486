/*
 * Downloads a subscription with Qt networking inside a coroutine, then checks the outcome in a
 * fixed order. The address is checked first, then the refusals set by the timer and progress
 * handlers, then the transport error, the HTTP status, and finally the content type and text
 * decoding. A shared Refusal value records which guard aborted the reply, because an aborted reply
 * otherwise looks like any other network error.
 */
#include "services/subscription_download.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

#include <qcoro/qcoronetworkreply.h>

#include "backend/backend_settings.h"

namespace tesmir {
namespace {

// Shared between the coroutine and the lambdas connected to the reply, so a guard can say why it
// aborted.
enum class Refusal { none, tooLarge, timedOut };

// A subscription is text: JSON, YAML, share lines or Base64. A body with NUL bytes or that is not
// UTF-8 is something else (an archive, an image, a page in another encoding).
bool isText(const QByteArray& body, QString& text) {
  if (body.contains('\0')) return false;
  // The decoder flags invalid UTF-8; for example, a lone 0xE9 byte sets hasError.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  text = decoder.decode(body);
  return !decoder.hasError();
}

bool isTextType(const QByteArray& contentType) {
  // Parameters are dropped, so "text/plain; charset=utf-8" compares as "text/plain". A missing
  // header gives an empty type, which passes, and the body check then decides.
  const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
  return type.isEmpty() || type.startsWith("text/") || type == "application/json" ||
         type == "application/yaml" || type == "application/x-yaml" ||
         type == "application/octet-stream";
}

// "4 مگابایت", "1 کیلوبایت": the bound in whole units, rounded up.
QString sizeText(qint64 bytes) {
  constexpr qint64 kKilobyte = 1024;
  constexpr qint64 kMegabyte = 1024 * kKilobyte;
  if (bytes >= kMegabyte) {
    // Rounds up to whole units. 1000 bytes gives (1000+1023)/1024 = 1 kilobyte, and one byte over
    // 4 MiB gives 5 megabytes.
    return QString::number((bytes + kMegabyte - 1) / kMegabyte) + QStringLiteral(" مگابایت");
  }
  return QString::number((bytes + kKilobyte - 1) / kKilobyte) + QStringLiteral(" کیلوبایت");
}

// Whole seconds, rounded up.
qint64 secondsOf(std::chrono::milliseconds duration) {
  // For example, 300 ms gives 1 second.
  return std::chrono::ceil<std::chrono::seconds>(duration).count();
}

}  // namespace

bool isSubscriptionAddress(const QString& text) {
  const QString trimmed = text.trimmed();
  // The check runs after trimming, so surrounding whitespace or a final newline is allowed. A
  // newline or space inside the text rejects it.
  if (trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char(' '))) return false;
  return trimmed.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive) ||
         trimmed.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive);
}

QCoro::Task<QString> downloadSubscription(QNetworkAccessManager& network, QUrl address,
                                          SubscriptionDownloadLimits limits) {
  // The address must pass the same check as backend addresses; an invalid URL is refused with the
  // same message.
  if (!address.isValid() || !isAllowedBackendUrl(address)) {
    throw SubscriptionDownloadError(QStringLiteral("نشانی اشتراک باید با https:// شروع شود."));
  }
  QNetworkRequest request(address);
  // A redirect may lead anywhere; only one that stays on HTTPS (or on this computer) is followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  QNetworkReply* reply = network.get(request);
  // The reply is released with deleteLater on every exit, including each throw below.
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
      reply, [](QNetworkReply* r) { r->deleteLater(); });

  auto refusal = std::make_shared<Refusal>(Refusal::none);
  QTimer timer;
  timer.setSingleShot(true);
  // The reply is the context object, so the connection ends when the reply is destroyed.
  QObject::connect(&timer, &QTimer::timeout, reply, [reply, refusal] {
    *refusal = Refusal::timedOut;
    reply->abort();
  });
  timer.start(limits.deadline);
  // Announced or not, a body larger than the bound is cut off as soon as it is seen.
  const qint64 maxBytes = limits.maxBytes;
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                   [reply, refusal, maxBytes](qint64 received, qint64 total) {
                     // Once a refusal is recorded, later progress signals do nothing, so the first
                     // reason is kept.
                     if (*refusal != Refusal::none) return;
                     // Qt reports total as -1 when the size is not announced, so received alone
                     // decides then. With a limit of 1000, an announced size of 5000 is refused at
                     // the first signal.
                     if (received > maxBytes || total > maxBytes) {
                       *refusal = Refusal::tooLarge;
                       reply->abort();
                     }
                   });

  // Awaiting happens only when the reply is not yet finished.
  if (!reply->isFinished()) co_await reply;
  timer.stop();

  // Refusals are checked before reply->error(), because the abort makes the reply report a
  // cancellation error.
  if (*refusal == Refusal::tooLarge) {
    throw SubscriptionDownloadError(
        QStringLiteral("اشتراک بزرگتر از %1 است و دریافت نشد.").arg(sizeText(limits.maxBytes)));
  }
  if (*refusal == Refusal::timedOut) {
    throw SubscriptionDownloadError(
        QStringLiteral("سرور اشتراک در %1 ثانیه پاسخ نداد.").arg(secondsOf(limits.deadline)));
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A status of 0 means no HTTP answer arrived. An error that does carry a status, such as 404,
  // falls through so the status can be reported.
  if (reply->error() != QNetworkReply::NoError && status == 0) {
    throw SubscriptionDownloadError(QStringLiteral("دریافت اشتراک ناموفق بود: ") +
                                    reply->errorString());
  }
  // Only exactly 200 is accepted; 204 or 206 is refused as well.
  if (status != 200) {
    throw SubscriptionDownloadError(
        QStringLiteral("سرور اشتراک پاسخ HTTP %1 داد و اشتراکی نفرستاد.").arg(status));
  }
  const QByteArray body = reply->readAll();
  QString text;
  // Both the declared type and the bytes must look like text.
  if (!isTextType(reply->rawHeader("Content-Type")) || !isText(body, text)) {
    throw SubscriptionDownloadError(QStringLiteral("پاسخ نشانی اشتراک متن نیست."));
  }
  co_return text;
}

}  // namespace tesmir
