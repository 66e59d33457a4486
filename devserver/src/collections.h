#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace devserver {

inline const QString kDatabaseId = QStringLiteral("tesmir_vpn");
inline const QString kPlansCollection = QStringLiteral("vpn_plans");
inline const QString kConfigsCollection = QStringLiteral("vpn_configs");
inline const QString kSubscriptionsCollection = QStringLiteral("vpn_subscriptions");
inline const QString kDeviceUsageCollection = QStringLiteral("vpn_device_usage");

enum class AttributeType { String, Integer, Double, Boolean, Datetime };

// The attributes a collection declares. Queries may only name these (and the system
// attributes "$id", "$createdAt", "$updatedAt"), with values of the declared type.
struct CollectionSchema {
  QString id;
  QHash<QString, AttributeType> attributes;

  std::optional<AttributeType> typeOf(const QString& attribute) const;
};

// The schema of one of our collections, or nothing for an unknown id.
const CollectionSchema* findCollection(const QString& collectionId);

// Read permissions in the backend's notation.
inline QString readAny() { return QStringLiteral("read(\"any\")"); }
inline QString readUsers() { return QStringLiteral("read(\"users\")"); }
inline QString readUser(const QString& userId) {
  return QStringLiteral("read(\"user:%1\")").arg(userId);
}

// Whether a caller (empty user id: a guest) may read a document with these permissions.
bool canRead(const QStringList& permissions, const QString& userId);

}  // namespace devserver
