#include "test_api.h"

#include "clock.h"
#include "collections.h"
#include "subscriptions.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

namespace devserver {

namespace {

// Traffic a VLESS server counted per client uuid since its last report:
// {"usage": [{"vlessUuid", "uplink", "downlink"}]}. Each active device with that uuid gets the
// bytes added to its counters and to its subscription's "used_bytes", as the hosted backend's
// usage collector does.
HttpResponse addDeviceUsage(ServerContext& context, const HttpRequest& request) {
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  QHash<QString, QPair<qint64, qint64>> byUuid;
  for (const QJsonValue& entry : body.value("usage").toArray()) {
    const QJsonObject item = entry.toObject();
    const qint64 up = static_cast<qint64>(item.value("uplink").toDouble());
    const qint64 down = static_cast<qint64>(item.value("downlink").toDouble());
    const QString uuid = item.value("vlessUuid").toString();
    if (uuid.isEmpty() || up < 0 || down < 0) {
      return HttpResponse::json(400, QJsonObject{{"message", "malformed usage entry"}});
    }
    byUuid[uuid].first += up;
    byUuid[uuid].second += down;
  }
  int updated = 0;
  context.store->inTransaction([&] {
    for (Document device : context.store->listDocuments(kDeviceUsageCollection)) {
      const auto found = byUuid.constFind(device.data.value("vless_uuid").toString());
      if (found == byUuid.constEnd()) continue;
      const auto add = [&device](const char* key, qint64 bytes) {
        device.data.insert(
            key,
            static_cast<double>(static_cast<qint64>(device.data.value(key).toDouble()) + bytes));
      };
      add("uplink_bytes", found->first);
      add("downlink_bytes", found->second);
      add("accumulated_bytes", found->first + found->second);
      device.data.insert("last_seen_at", formatBackendDate(context.clock.now()));
      device.updatedAt = context.clock.now();
      context.store->putDocument(device);
      ++updated;
      // The subscription's own counter (what the profile reads) grows with its devices'.
      std::optional<Document> subscription = context.store->findDocument(
          kSubscriptionsCollection, device.data.value("subscription_id").toString());
      if (subscription) {
        const qint64 used = static_cast<qint64>(subscription->data.value("used_bytes").toDouble());
        subscription->data.insert("used_bytes",
                                  static_cast<double>(used + found->first + found->second));
        subscription->updatedAt = context.clock.now();
        context.store->putDocument(*subscription);
      }
    }
  });
  return HttpResponse::json(200, QJsonObject{{"updated", updated}});
}

// A test endpoint changes what the server does for everyone (the clock, a failure armed for the
// next registration) or shows codes. A web page the tester has open can send a simple
// cross-origin request to the loopback port (a text/plain POST needs no preflight), and a name
// rebound to 127.0.0.1 can even read the answer; neither can send a custom header to this origin
// without a preflight nobody answers, nor name this server in Host.
bool isOwnTestCaller(const ServerContext& context, const HttpRequest& request) {
  if (request.header(kTestCallerHeader) != "1") return false;
  const QByteArray host = request.header("host");
  const QByteArray port = ":" + QByteArray::number(QUrl(context.publicUrl).port());
  return host == "127.0.0.1" + port || host == "localhost" + port;
}

}  // namespace

HttpResponse testEndpoint(ServerContext& context, const HttpRequest& request) {
  if (!isOwnTestCaller(context, request)) {
    return HttpResponse::json(
        403, QJsonObject{{"message", QStringLiteral("test endpoints answer only requests with %1: "
                                                    "1 and this server's loopback Host")
                                         .arg(QString::fromLatin1(kTestCallerHeader))}});
  }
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
    // The uuids a VLESS server must accept right now: one per active device whose subscription
    // is in force and has traffic left. The rest are cut off, as the hosted backend does.
    const QDateTime now = context.clock.now();
    QHash<QString, bool> access;  // by subscription id
    for (const Document& subscription : context.store->listDocuments(kSubscriptionsCollection)) {
      access.insert(subscription.id, grantsVpnAccess(subscription, now));
    }
    QJsonArray clients;
    for (const Document& device : context.store->listDocuments(kDeviceUsageCollection)) {
      if (!device.data.value("is_active").toBool()) continue;
      if (!access.value(device.data.value("subscription_id").toString())) continue;
      clients.append(QJsonObject{{"id", device.data.value("vless_uuid")},
                                 {"email", device.data.value("device_id")},
                                 {"subscriptionId", device.data.value("subscription_id")}});
    }
    return HttpResponse::json(200, QJsonObject{{"clients", clients}});
  }
  if (request.method == QLatin1String("POST") &&
      request.path == QLatin1String("/__test/device-usage")) {
    return addDeviceUsage(context, request);
  }
  if (request.method == QLatin1String("POST") && request.path == QLatin1String("/__test/clock")) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonValue advance = body.value("advanceSeconds");
    const bool moved = advance.isDouble() && advance.toDouble() >= 0 &&
                       advance.toDouble() <= static_cast<double>(Clock::kMaxStepSeconds) &&
                       context.clock.advance(static_cast<qint64>(advance.toDouble()));
    if (!moved) {
      return HttpResponse::json(
          400, QJsonObject{{"message",
                            "advanceSeconds: forward, at most ten years at a time and a hundred "
                            "in all"}});
    }
    return HttpResponse::json(200, QJsonObject{{"now", formatBackendDate(context.clock.now())}});
  }
  if (request.method == QLatin1String("POST") &&
      request.path == QLatin1String("/__test/fail-after-ticket")) {
    const QString function =
        QJsonDocument::fromJson(request.body).object().value("function").toString();
    if (function != QLatin1String("complete-registration") &&
        function != QLatin1String("complete-password-reset-id")) {
      return HttpResponse::json(400, QJsonObject{{"message", "unknown function"}});
    }
    context.failAfterTicket.insert(function);
    return HttpResponse::json(200, QJsonObject{{"armed", function}});
  }
  return HttpResponse::json(404, QJsonObject{{"message", "no such test endpoint"}});
}

}  // namespace devserver
