/*
 * Reads plan terms, writes subscription and device-usage documents through the Store, and builds
 * the JSON summaries returned for both. Plans, subscriptions and devices are schemaless documents,
 * so numeric attributes are read through integerOf, which accepts either numbers or numeric
 * strings. createSubscription and renewSubscription both write the plan's terms with grantPlan and
 * save with putDocument. Renewal also zeroes the byte counters of each device found for the
 * subscription. Access checks compare the stored expiry and traffic limit against a `now` supplied
 * by the caller.
 */
#include "subscriptions.h"

#include "clock.h"
#include "collections.h"
#include "secrets.h"

#include <QJsonValue>

#include <algorithm>

namespace devserver {
namespace {

// 2^30, so traffic uses binary gigabytes: a 50 GB plan allows 53687091200 bytes.
constexpr qint64 kBytesPerGb = 1073741824;

// A JSON number is truncated toward zero, so 2.9 gives 2. A string is trimmed and must be a whole
// integer: " 30 " gives 30, while "30.5" gives the fallback. A missing key or any other type also
// gives the fallback.
qint64 integerOf(const QJsonObject& data, const char* key, qint64 fallback = 0) {
  const QJsonValue value = data.value(QLatin1String(key));
  if (value.isDouble()) return static_cast<qint64>(value.toDouble());
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    if (ok) return parsed;
  }
  return fallback;
}

// Overwrites every plan-derived attribute and sets used_bytes to 0, so each grant starts a fresh
// traffic allowance. Values are stored as doubles, the type of JSON numbers, and byte counts stay
// exact below 2^53.
void grantPlan(QJsonObject& data, const PlanTerms& plan, const QDateTime& start,
               const QDateTime& expires, const QString& trackId, qint64 amount) {
  data.insert("status", "active");
  data.insert("plan_id", plan.id);
  data.insert("started_at", formatBackendDate(start));
  data.insert("expires_at", formatBackendDate(expires));
  data.insert("max_devices", plan.maxDevices);
  data.insert("payment_track_id", trackId);
  data.insert("payment_amount", static_cast<double>(amount));
  data.insert("traffic_gb", static_cast<double>(plan.trafficGb));
  data.insert("traffic_limit_bytes", static_cast<double>(plan.trafficGb * kBytesPerGb));
  data.insert("traffic_bytes", static_cast<double>(plan.trafficGb * kBytesPerGb));
  data.insert("used_bytes", 0);
}

}  // namespace

// Missing attributes take defaults: 30 days, 1 device, and 0 for traffic and price. is_active is
// false unless it is stored as the boolean true.
std::optional<PlanTerms> findPlan(Store& store, const QString& planId) {
  const auto document = store.findDocument(kPlansCollection, planId);
  if (!document) return std::nullopt;
  const QJsonObject& data = document->data;
  PlanTerms plan;
  plan.id = document->id;
  plan.title = data.value("title").toString();
  plan.durationDays = static_cast<int>(integerOf(data, "duration_days", 30));
  plan.trafficGb = integerOf(data, "traffic_gb");
  plan.maxDevices = static_cast<int>(integerOf(data, "max_devices", 1));
  plan.priceToman = integerOf(data, "price_toman");
  plan.isActive = data.value("is_active").toBool();
  return plan;
}

// Live only while status is exactly "active" and now is strictly before a parsable expires_at. A
// date that does not parse counts as not live.
bool isSubscriptionLive(const Document& subscription, const QDateTime& now) {
  const QDateTime expires = parseBackendDate(subscription.data.value("expires_at").toString());
  return subscription.data.value("status").toString() == QLatin1String("active") &&
         expires.isValid() && now < expires;
}

// A limit of 0 or less, as for a plan without traffic_gb, means no traffic cap. Only the
// subscription's own used_bytes is compared here, not its devices' counters.
bool grantsVpnAccess(const Document& subscription, const QDateTime& now) {
  if (!isSubscriptionLive(subscription, now)) return false;
  const qint64 limit = integerOf(subscription.data, "traffic_limit_bytes");
  return limit <= 0 || integerOf(subscription.data, "used_bytes") < limit;
}

QList<Document> subscriptionsOfUser(Store& store, const QString& userId) {
  return store.listDocumentsWhere(kSubscriptionsCollection, Store::IndexedAttribute::kUserId,
                                  userId);
}

QList<Document> devicesOfSubscription(Store& store, const QString& subscriptionId) {
  return store.listDocumentsWhere(kDeviceUsageCollection, Store::IndexedAttribute::kSubscriptionId,
                                  subscriptionId);
}

QList<Document> devicesOfUser(Store& store, const QString& userId) {
  return store.listDocumentsWhere(kDeviceUsageCollection, Store::IndexedAttribute::kUserId, userId);
}

Document createSubscription(Store& store, const QString& userId, const PlanTerms& plan,
                            const QDateTime& now, const QString& paymentTrackId,
                            qint64 paymentAmount) {
  Document subscription;
  subscription.collectionId = kSubscriptionsCollection;
  subscription.id = randomHexId();
  subscription.permissions = {readUser(userId)};
  subscription.createdAt = now;
  subscription.updatedAt = now;
  subscription.data.insert("user_id", userId);
  // The plan it began with stays known when a renewal puts it on another plan.
  subscription.data.insert("origin_plan_id", plan.id);
  // addDays counts calendar days, so a 30-day plan bought now expires 30 days later at the same
  // time of day.
  grantPlan(subscription.data, plan, now, now.addDays(plan.durationDays), paymentTrackId,
            paymentAmount);
  store.putDocument(subscription);
  return subscription;
}

void renewSubscription(Store& store, Document& subscription, const PlanTerms& plan,
                       const QDateTime& now, const QString& paymentTrackId, qint64 paymentAmount) {
  const QDateTime currentExpiry =
      parseBackendDate(subscription.data.value("expires_at").toString());
  const bool live = isSubscriptionLive(subscription, now);
  // A live subscription is extended from its current expiry and keeps its started_at. With 10 days
  // left, a 30-day renewal expires 40 days from now. A lapsed subscription restarts at now.
  const QDateTime from = live && currentExpiry.isValid() ? currentExpiry : now;
  const QDateTime started =
      live ? parseBackendDate(subscription.data.value("started_at").toString()) : now;
  // Falls back to now when the stored started_at cannot be parsed.
  grantPlan(subscription.data, plan, started.isValid() ? started : now,
            from.addDays(plan.durationDays), paymentTrackId, paymentAmount);
  subscription.updatedAt = now;
  store.putDocument(subscription);
  // A new period starts the devices' counters afresh too.
  for (Document device : devicesOfSubscription(store, subscription.id)) {
    device.data.insert("accumulated_bytes", 0);
    device.data.insert("uplink_bytes", 0);
    device.data.insert("downlink_bytes", 0);
    device.updatedAt = now;
    store.putDocument(device);
  }
}

// Each device adds accumulated_bytes when that is positive, and otherwise uplink plus downlink.
// For example, accumulated 0, uplink 300 and downlink 700 adds 1000.
qint64 usedBytesOfSubscription(Store& store, const QString& subscriptionId) {
  qint64 total = 0;
  for (const Document& device : devicesOfSubscription(store, subscriptionId)) {
    const qint64 accumulated = integerOf(device.data, "accumulated_bytes");
    total += accumulated > 0 ? accumulated
                             : integerOf(device.data, "uplink_bytes") +
                                   integerOf(device.data, "downlink_bytes");
  }
  return total;
}

// usedBytes reports the larger of the devices' total passed in and the stored used_bytes. isActive
// is the live check at `now`, not the stored status.
QJsonObject subscriptionSummary(const Document& subscription, qint64 usedBytes,
                                const QDateTime& now) {
  const QJsonObject& data = subscription.data;
  return QJsonObject{
      {"id", subscription.id},
      {"userId", data.value("user_id")},
      {"status", data.value("status")},
      {"planId", data.value("plan_id")},
      {"startedAt", data.value("started_at")},
      {"expiresAt", data.value("expires_at")},
      {"maxDevices", data.value("max_devices")},
      {"paymentTrackId", data.value("payment_track_id")},
      {"paymentAmount", data.value("payment_amount")},
      {"createdAt", formatBackendDate(subscription.createdAt)},
      {"updatedAt", formatBackendDate(subscription.updatedAt)},
      {"isActive", isSubscriptionLive(subscription, now)},
      {"totalBytes", static_cast<double>(integerOf(data, "traffic_limit_bytes"))},
      {"usedBytes", static_cast<double>(std::max(usedBytes, integerOf(data, "used_bytes")))}};
}

// usedBytes here is accumulated_bytes alone, without the uplink-plus-downlink fallback that
// usedBytesOfSubscription applies.
QJsonObject deviceSummary(const Document& device) {
  const QJsonObject& data = device.data;
  return QJsonObject{{"id", device.id},
                     {"subscriptionId", data.value("subscription_id")},
                     {"deviceId", data.value("device_id")},
                     {"deviceName", data.value("device_name")},
                     {"vlessUuid", data.value("vless_uuid")},
                     {"status", data.value("status")},
                     {"isActive", data.value("is_active")},
                     {"usedBytes", static_cast<double>(integerOf(data, "accumulated_bytes"))},
                     {"lastSeenAt", data.value("last_seen_at")},
                     {"createdAt", formatBackendDate(device.createdAt)},
                     {"updatedAt", formatBackendDate(device.updatedAt)}};
}

}  // namespace devserver
