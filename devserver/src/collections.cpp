/*
 * Holds the fixed schemas of the four collections in one static table and answers attribute-type
 * lookups, adding the system attributes. It also checks read permissions written in the backend's
 * notation. findCollection hands out pointers into that table. The query parser calls typeOf on
 * the returned schema to accept or refuse attributes and value types.
 */
#include "collections.h"

namespace devserver {
namespace {

using enum AttributeType;

const QHash<QString, CollectionSchema>& allCollections() {
  // Built on the first call and never changed, so pointers returned by findCollection stay valid
  // for the rest of the program.
  static const QHash<QString, CollectionSchema> collections{
      {kPlansCollection,
       {kPlansCollection,
        {{"title", String},
         {"subtitle", String},
         {"duration_days", Integer},
         {"traffic_gb", Integer},
         {"max_devices", Integer},
         {"price_toman", Integer},
         {"original_price_toman", Integer},
         {"is_recommended", Boolean},
         {"icon_key", String},
         {"accent_color", String},
         {"is_active", Boolean},
         {"sort_order", Integer}}}},
      {kConfigsCollection,
       {kConfigsCollection,
        {{"name", String},
         {"host", String},
         {"port", Integer},
         {"transport", String},
         {"security", String},
         {"ws_path", String},
         {"remark_prefix", String},
         {"is_active", Boolean},
         {"sort_order", Integer}}}},
      {kSubscriptionsCollection,
       {kSubscriptionsCollection,
        {{"user_id", String},
         {"status", String},
         {"plan_id", String},
         {"origin_plan_id", String},
         {"started_at", Datetime},
         {"expires_at", Datetime},
         {"max_devices", Integer},
         {"payment_track_id", String},
         {"payment_amount", Integer},
         {"traffic_gb", Integer},
         {"traffic_limit_bytes", Integer},
         {"traffic_bytes", Integer},
         {"used_bytes", Integer}}}},
      {kDeviceUsageCollection,
       {kDeviceUsageCollection,
        {{"subscription_id", String},
         {"user_id", String},
         {"device_id", String},
         {"device_name", String},
         {"vless_uuid", String},
         {"status", String},
         {"is_active", Boolean},
         {"accumulated_bytes", Integer},
         {"uplink_bytes", Integer},
         {"downlink_bytes", Integer},
         {"last_seen_at", Datetime}}}},
  };
  return collections;
}

}  // namespace

std::optional<AttributeType> CollectionSchema::typeOf(const QString& attribute) const {
  // System attributes are answered before the declared ones, so no schema needs to list them. For
  // example, typeOf("$createdAt") is Datetime, while typeOf("price") on the plans schema is
  // nullopt because only price_toman is declared.
  if (attribute == QLatin1String("$id")) return String;
  if (attribute == QLatin1String("$createdAt") || attribute == QLatin1String("$updatedAt")) {
    return Datetime;
  }
  const auto found = attributes.constFind(attribute);
  if (found == attributes.constEnd()) return std::nullopt;
  return *found;
}

const CollectionSchema* findCollection(const QString& collectionId) {
  const auto& collections = allCollections();
  const auto found = collections.constFind(collectionId);
  return found == collections.constEnd() ? nullptr : &*found;
}

bool canRead(const QStringList& permissions, const QString& userId) {
  for (const QString& permission : permissions) {
    if (permission == readAny()) return true;
    // A guest matches only read("any"). A signed-in user also matches read("users"), or
    // read("user:<id>") for its own id: u1 may read a document granted to user:u1, but a guest may
    // not. An empty permission list grants nobody.
    if (!userId.isEmpty() && (permission == readUsers() || permission == readUser(userId))) {
      return true;
    }
  }
  return false;
}

}  // namespace devserver
