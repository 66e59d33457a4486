/*
 * Implements the vpn-provision function: runVpnProvision parses the caller's JSON body, picks a
 * handler by its "action", and turns any Refusal thrown on the way into a JSON failure reply.
 * Handlers read and write subscription, device and server configuration documents in context.store
 * and take the time from context.clock. They throw Refusal through refuse() instead of returning
 * errors. getOrCreate and activateFreePlan do their checks and writes inside store->inTransaction,
 * and getOrCreate also counts device changes in the shared context.rateLimiter. getOrCreate and
 * revoke check ownership of the named subscription through ownedSubscription before touching its
 * devices.
 */
#include "provision_function.h"

#include "collections.h"
#include "database_api.h"
#include "secrets.h"
#include "subscriptions.h"
#include "text_rules.h"
#include "vless_link.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace devserver {
namespace {

// New device records and new identities per user and hour.
constexpr int kDeviceChangesPerHour = 20;

// A refusal of the function, answered as {"ok": false, "code", "message"}.
struct Refusal {
  int status;
  QString code;
  QString message;
};

// Throws instead of returning, so a handler can stop at any depth, even inside an inTransaction
// callback; runVpnProvision catches the Refusal and builds the reply from it.
[[noreturn]] void refuse(int status, const QString& code, const QString& message) {
  throw Refusal{status, code, message};
}

// Sets both "ok" and "success" to true, replacing any keys of those names already in result, and
// always answers 200.
FunctionReply ok(QJsonObject result) {
  result.insert("ok", true);
  result.insert("success", true);
  return FunctionReply::json(200, result);
}

// Accepts ids of minimum to 160 characters, made only of letters, digits, dot, underscore, colon
// or hyphen; with minimum 8, "abc-1234" passes, "abc 1234" fails on the space and "abc" fails on
// length.
bool isValidId(const QString& id, int minimum) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._:-]+$"));
  return id.size() >= minimum && id.size() <= 160 && pattern.match(id).hasMatch();
}

QString deviceIdFrom(const QJsonObject& body) {
  // Trimmed first, so surrounding spaces neither count toward the minimum of 8 nor get stored.
  const QString deviceId = body.value("deviceId").toString().trimmed();
  if (!isValidId(deviceId, 8)) {
    refuse(400, "INVALID_DEVICE_ID", "شناسه دستگاه نامعتبر است.");
  }
  return deviceId;
}

// The user's subscription named in the body. Someone else's subscription reads as not
// found, so ids of other users cannot be probed.
Document ownedSubscription(ServerContext& context, const FunctionCall& call,
                           const QJsonObject& body) {
  const QString subscriptionId = body.value("subscriptionId").toString().trimmed();
  // A missing id is always refused; the code only chooses which refusal, telling a user with no
  // live subscription at all to get one first.
  if (subscriptionId.isEmpty()) {
    const QDateTime now = context.clock.now();
    const auto subscriptions = subscriptionsOfUser(*context.store, call.userId);
    const bool hasLive = std::any_of(subscriptions.begin(), subscriptions.end(),
                                     [&](const Document& s) { return isSubscriptionLive(s, now); });
    if (!hasLive) {
      refuse(400, "SUBSCRIPTION_REQUIRED", "برای اتصال، ابتدا یک اشتراک فعال تهیه کنید.");
    }
    refuse(400, "SUBSCRIPTION_ID_REQUIRED", "شناسه اشتراک ارسال نشده است.");
  }
  const auto subscription = context.store->findDocument(kSubscriptionsCollection, subscriptionId);
  if (!subscription || subscription->data.value("user_id").toString() != call.userId) {
    refuse(404, "SUBSCRIPTION_NOT_FOUND", "اشتراک انتخاب‌شده پیدا نشد.");
  }
  return *subscription;
}

// Picks the first usable configuration in ascending sort_order; a missing sort_order reads as 0,
// and the stable sort keeps the store's listing order among equal values. Returns nullopt when
// none is usable.
std::optional<ServerConfig> primaryServer(Store& store) {
  QList<Document> configs = store.listDocuments(kConfigsCollection);
  std::stable_sort(configs.begin(), configs.end(), [](const Document& a, const Document& b) {
    return a.data.value("sort_order").toDouble() < b.data.value("sort_order").toDouble();
  });
  for (const Document& document : configs) {
    const ServerConfig config = ServerConfig::fromDocument(document.data);
    if (config.isUsable()) return config;
  }
  return std::nullopt;
}

FunctionReply getOrCreate(ServerContext& context, const FunctionCall& call,
                          const QJsonObject& body) {
  const QString deviceId = deviceIdFrom(body);
  // The name is cut to 200 code points before the control-character check, and only then does an
  // empty name fall back to "My device".
  QString deviceName = leftCodePoints(body.value("deviceName").toString().trimmed(), 200);
  if (hasControlCharacters(deviceName)) {
    refuse(400, "INVALID_DEVICE_NAME", "نام دستگاه معتبر نیست.");
  }
  if (deviceName.isEmpty()) deviceName = QStringLiteral("My device");
  const Document subscription = ownedSubscription(context, call, body);
  const QDateTime now = context.clock.now();
  // Checked before the server lookup, so an expired subscription gets 403 even when no server is
  // usable.
  if (!isSubscriptionLive(subscription, now)) {
    refuse(403, "SUBSCRIPTION_EXPIRED", "اشتراک شما فعال نیست یا تاریخ آن به پایان رسیده است.");
  }
  const auto server = primaryServer(*context.store);
  if (!server) refuse(503, "NO_SERVER_AVAILABLE", "در حال حاضر سروری برای اتصال در دسترس نیست.");

  return context.store->inTransaction([&] {
    const QList<Document> devices = devicesOfSubscription(*context.store, subscription.id);
    std::optional<Document> device;
    // Counts active devices other than the requested one; the requested device's own record,
    // active or revoked, is kept in device.
    int othersActive = 0;
    for (const Document& candidate : devices) {
      if (candidate.data.value("device_id").toString() == deviceId) {
        device = candidate;
      } else if (candidate.data.value("is_active").toBool()) {
        ++othersActive;
      }
    }
    const bool alreadyActive = device && device->data.value("is_active").toBool();
    // max_devices falls back to 1 when it is absent or not an integer.
    const int maxDevices = subscription.data.value("max_devices").toInt(1);
    // Example: with max_devices 2 and two other active devices, a new or revoked device is
    // refused, while a device that is already active is never refused here.
    if (!alreadyActive && othersActive >= maxDevices) {
      refuse(409, "DEVICE_LIMIT_REACHED", "سقف دستگاه‌های فعال این اشتراک پر شده است.");
    }

    // A new record, or a new identity for a revoked device: one user churning devices in a loop
    // would grow the store and slow everyone's lookups.
    if (!alreadyActive &&
        !context.rateLimiter
             .hit(QStringLiteral("device-changes:") + call.userId, kDeviceChangesPerHour, 3600, now)
             .allowed) {
      // The hit comes after the device limit check, so attempts refused by the limit are not
      // counted, and repeat calls from an already active device never count.
      refuse(429, "DEVICE_CHANGES_TOO_FREQUENT",
             "تغییر دستگاه‌ها بیش از حد مجاز است. کمی بعد دوباره تلاش کنید.");
    }
    // created is true only when this subscription had no record for this deviceId; reactivating a
    // revoked record reports false.
    const bool created = !device;
    if (!device) {
      device = Document{};
      device->collectionId = kDeviceUsageCollection;
      device->id = randomHexId();
      // The record gets a single permission, readUser for the caller, and a random id unrelated to
      // deviceId.
      device->permissions = {readUser(call.userId)};
      device->createdAt = now;
      device->data = QJsonObject{{"subscription_id", subscription.id},
                                 {"user_id", call.userId},
                                 {"device_id", deviceId},
                                 {"accumulated_bytes", 0},
                                 {"uplink_bytes", 0},
                                 {"downlink_bytes", 0}};
    }
    if (!alreadyActive) {
      // A revoked device comes back with a new identity; its old link stays dead.
      device->data.insert("vless_uuid", randomUuidV4());
    }
    // Name, status, the active flag and last_seen_at are refreshed on every call, including repeat
    // calls from an active device, whose vless_uuid stays the same.
    device->data.insert("device_name", deviceName);
    device->data.insert("status", "active");
    device->data.insert("is_active", true);
    device->data.insert("last_seen_at", formatBackendDate(now));
    device->updatedAt = now;
    context.store->putDocument(*device);

    const QString uuid = device->data.value("vless_uuid").toString();
    // The link uses the uuid just stored and the server picked before the transaction; expiresAt
    // is copied as stored on the subscription.
    const QJsonObject config{{"uri", buildVlessLink(uuid, deviceId, deviceName, *server)},
                             {"deviceId", deviceId},
                             {"deviceName", deviceName},
                             {"subscriptionId", subscription.id},
                             {"vlessUuid", uuid},
                             {"host", server->host},
                             {"port", server->port},
                             {"expiresAt", subscription.data.value("expires_at")}};
    return ok(
        QJsonObject{{"created", created}, {"config", config}, {"device", deviceSummary(*device)}});
  });
}

FunctionReply revoke(ServerContext& context, const FunctionCall& call, const QJsonObject& body) {
  const QString deviceId = deviceIdFrom(body);
  const Document subscription = ownedSubscription(context, call, body);
  // Each device is taken by value, so the edit goes to a copy that putDocument writes back. Only
  // the first record with the matching deviceId is changed. Neither the subscription's liveness
  // nor the device's current status is checked, so revoking twice still answers success.
  for (Document device : devicesOfSubscription(*context.store, subscription.id)) {
    if (device.data.value("device_id").toString() != deviceId) continue;
    device.data.insert("status", "revoked");
    device.data.insert("is_active", false);
    device.updatedAt = context.clock.now();
    context.store->putDocument(device);
    return ok(QJsonObject{
        {"revoked", true}, {"deviceId", deviceId}, {"subscriptionId", subscription.id}});
  }
  refuse(404, "DEVICE_NOT_FOUND", "این دستگاه در اشتراک انتخاب‌شده ثبت نشده است.");
}

// Only subscriptions live at this moment are listed, each summarized together with its used bytes.
FunctionReply listActiveSubscriptions(ServerContext& context, const FunctionCall& call) {
  const QDateTime now = context.clock.now();
  QJsonArray subscriptions;
  for (const Document& subscription : subscriptionsOfUser(*context.store, call.userId)) {
    if (!isSubscriptionLive(subscription, now)) continue;
    subscriptions.append(subscriptionSummary(
        subscription, usedBytesOfSubscription(*context.store, subscription.id), now));
  }
  return ok(QJsonObject{{"subscriptions", subscriptions}});
}

FunctionReply listDevices(ServerContext& context, const FunctionCall& call) {
  QJsonArray devices;
  // No status filter is applied, so every device record of the user across all subscriptions is
  // listed, revoked ones included.
  for (const Document& device : devicesOfUser(*context.store, call.userId)) {
    devices.append(deviceSummary(device));
  }
  return ok(QJsonObject{{"devices", devices}});
}

FunctionReply activateFreePlan(ServerContext& context, const FunctionCall& call,
                               const QJsonObject& body) {
  const QString planId = body.value("planId").toString().trimmed();
  if (planId.isEmpty()) refuse(400, "PLAN_ID_REQUIRED", "شناسه پلن نامعتبر است.");
  const auto plan = findPlan(*context.store, planId);
  if (!plan || !plan->isActive) refuse(404, "PLAN_NOT_FOUND", "پلن انتخاب‌شده پیدا نشد.");
  // Any price above zero refuses; a plan priced 0 or below counts as free.
  if (plan->priceToman > 0) refuse(400, "PLAN_NOT_FREE", "این پلن رایگان نیست.");
  const QDateTime now = context.clock.now();

  return context.store->inTransaction([&] {
    // One subscription per free plan and user: it comes back when it has run out, and is
    // refused while it still runs (so free time cannot be stacked up), also when a payment
    // renewed it onto another plan.
    std::optional<Document> existing;
    // When several subscriptions match, the last one in subscriptionsOfUser's order wins, since
    // the loop keeps overwriting existing.
    for (const Document& subscription : subscriptionsOfUser(*context.store, call.userId)) {
      if (subscription.data.value("plan_id").toString() == plan->id ||
          subscription.data.value("origin_plan_id").toString() == plan->id) {
        existing = subscription;
      }
    }
    if (existing && isSubscriptionLive(*existing, now)) {
      refuse(409, "FREE_PLAN_ALREADY_ACTIVE", "پلن هدیه شما هنوز فعال است.");
    }
    Document subscription;
    // An expired match is renewed in place and keeps its id, so isRenewal is true and the same
    // subscriptionId comes back.
    if (existing) {
      subscription = *existing;
      renewSubscription(*context.store, subscription, *plan, now, QString(), 0);
    } else {
      subscription = createSubscription(*context.store, call.userId, *plan, now, QString(), 0);
    }
    return ok(QJsonObject{{"isRenewal", existing.has_value()},
                          {"message", existing ? QStringLiteral("اشتراک شما با موفقیت تمدید شد.")
                                               : QStringLiteral("پلن هدیه با موفقیت فعال شد! 🎉")},
                          {"subscriptionId", subscription.id},
                          {"subscription", documentToJson(subscription)}});
  });
}

}  // namespace

FunctionReply runVpnProvision(ServerContext& context, const FunctionCall& call) {
  try {
    // The signed-in check comes before parsing, so an anonymous call gets 401 even with a
    // malformed body.
    if (call.userId.isEmpty()) refuse(401, "UNAUTHORIZED", "ابتدا وارد حساب کاربری شوید.");
    const QJsonDocument document = QJsonDocument::fromJson(call.body);
    // Invalid JSON and a JSON array are both refused here, since only an object is accepted.
    if (!document.isObject()) refuse(400, "INVALID_REQUEST", "بدنه درخواست JSON معتبر نیست.");
    const QJsonObject body = document.object();
    // Actions must match exactly after trimming; a missing or differently cased action falls
    // through to UNKNOWN_ACTION.
    const QString action = body.value("action").toString().trimmed();
    if (action == QLatin1String("get_or_create")) return getOrCreate(context, call, body);
    if (action == QLatin1String("revoke")) return revoke(context, call, body);
    if (action == QLatin1String("list_active_subscriptions")) {
      return listActiveSubscriptions(context, call);
    }
    if (action == QLatin1String("list_devices")) return listDevices(context, call);
    if (action == QLatin1String("activate_free_plan")) {
      return activateFreePlan(context, call, body);
    }
    refuse(400, "UNKNOWN_ACTION", QStringLiteral("عملیات ناشناخته است."));
  } catch (const Refusal& refusal) {
    // Failure replies set both "ok" and "success" to false and carry the message twice, as
    // "message" and "error".
    return FunctionReply::json(refusal.status, QJsonObject{{"ok", false},
                                                           {"success", false},
                                                           {"code", refusal.code},
                                                           {"message", refusal.message},
                                                           {"error", refusal.message}});
  }
}

}  // namespace devserver
