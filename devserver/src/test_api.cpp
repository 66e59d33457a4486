#include "test_api.h"

#include "clock.h"
#include "collections.h"

#include <QJsonDocument>
#include <QUrlQuery>

namespace devserver {

HttpResponse testEndpoint(ServerContext& context, const HttpRequest& request) {
  if (request.method == QLatin1String("GET") && request.path == QLatin1String("/__test/sms")) {
    const QString phone =
        QUrlQuery(QString::fromUtf8(request.rawQuery)).queryItemValue(QStringLiteral("phone"));
    QJsonArray messages;
    for (const SmsMessage& sms : context.smsOutbox) {
      if (!phone.isEmpty() && sms.phone != phone) continue;
      messages.append(QJsonObject{{"phone", sms.phone},
                                  {"purpose", sms.purpose},
                                  {"code", sms.code},
                                  {"text", sms.text},
                                  {"sentAt", formatBackendDate(sms.sentAt)}});
    }
    return HttpResponse::json(200, QJsonObject{{"messages", messages}});
  }
  if (request.method == QLatin1String("GET") &&
      request.path == QLatin1String("/__test/vless-clients")) {
    // The uuids a VLESS server must accept right now: one per active device.
    QJsonArray clients;
    for (const Document& device : context.store->listDocuments(kDeviceUsageCollection)) {
      if (!device.data.value("is_active").toBool()) continue;
      clients.append(QJsonObject{{"id", device.data.value("vless_uuid")},
                                 {"email", device.data.value("device_id")},
                                 {"subscriptionId", device.data.value("subscription_id")}});
    }
    return HttpResponse::json(200, QJsonObject{{"clients", clients}});
  }
  if (request.method == QLatin1String("POST") && request.path == QLatin1String("/__test/clock")) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const qint64 seconds = static_cast<qint64>(body.value("advanceSeconds").toDouble());
    if (seconds < 0) {
      return HttpResponse::json(400, QJsonObject{{"message", "the clock only moves forward"}});
    }
    context.clock.advance(seconds);
    return HttpResponse::json(200, QJsonObject{{"now", formatBackendDate(context.clock.now())}});
  }
  return HttpResponse::json(404, QJsonObject{{"message", "no such test endpoint"}});
}

}  // namespace devserver
