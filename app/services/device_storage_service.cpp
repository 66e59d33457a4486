/*
 * Stores the installation's device id and, for each user, the id of that user's active
 * subscription in a preferences store. Values are trimmed when read. Every write or removal is
 * synced at once, and a failed sync raises StateError to the caller. A blank user id raises
 * ArgumentError through activeSubscriptionIdKeyForUser, except in saveActiveSubscriptionId, which
 * returns early when the subscription id is blank.
 */
#include "services/device_storage_service.h"

#include <QUuid>

#include "backend/app_error.h"
#include "models/lenient_json.h"

namespace tesmir {

namespace {

// nullopt only when the key is absent; a stored empty value comes back as "".
std::optional<std::string> readText(QSettings& preferences, const std::string& key) {
  const QVariant value = preferences.value(QString::fromStdString(key));
  if (!value.isValid()) return std::nullopt;
  return value.toString().toStdString();
}

// Writes go to disk at once; a failed write is reported to the caller.
void syncOrThrow(QSettings& preferences) {
  preferences.sync();
  if (preferences.status() != QSettings::NoError) {
    throw StateError("Could not write the preferences store");
  }
}

}  // namespace

// Lowercase, without braces: 36 characters.
std::string DeviceStorageService::randomUuid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

// The user id is trimmed into the key. For example, " u " gives
// "tesmir_active_subscription_id_user_u".
std::string DeviceStorageService::activeSubscriptionIdKeyForUser(const std::string& userId) {
  const std::string trimmed = lenient::trim(userId);
  if (trimmed.empty()) throw ArgumentError("User ID cannot be empty.", "userId", userId);
  return "tesmir_active_subscription_id_user_" + trimmed;
}

QCoro::Task<std::string> DeviceStorageService::loadOrCreateDeviceId() {
  QSettings& preferences = _getPreferences();
  // The trimmed value is returned, while the untrimmed text is left in the store. Only a blank or
  // missing value causes a new id to be created.
  const std::string stored = lenient::trim(readText(preferences, kDeviceIdKey).value_or(""));
  if (!stored.empty()) co_return stored;
  const std::string created = _uuid();
  preferences.setValue(QString::fromLatin1(kDeviceIdKey), QString::fromStdString(created));
  syncOrThrow(preferences);
  co_return created;
}

QCoro::Task<std::optional<std::string>> DeviceStorageService::getActiveSubscriptionId(
    std::string userId) {
  const std::string key = activeSubscriptionIdKeyForUser(userId);
  std::optional<std::string> stored = readText(_getPreferences(), key);
  // A stored blank value comes back as "" rather than nullopt.
  if (stored) stored = lenient::trim(*stored);
  co_return stored;
}

QCoro::Task<void> DeviceStorageService::saveActiveSubscriptionId(std::string subscriptionId,
                                                                 std::string userId) {
  const std::string trimmed = lenient::trim(subscriptionId);
  // Because this returns before the key is built, a blank user id is not rejected here.
  if (trimmed.empty()) co_return;
  const std::string key = activeSubscriptionIdKeyForUser(userId);
  _getPreferences().setValue(QString::fromStdString(key), QString::fromStdString(trimmed));
  syncOrThrow(_getPreferences());
}

QCoro::Task<void> DeviceStorageService::clearActiveSubscriptionId(std::string userId) {
  const std::string key = activeSubscriptionIdKeyForUser(userId);
  // Removing a key that is absent still syncs the store.
  _getPreferences().remove(QString::fromStdString(key));
  syncOrThrow(_getPreferences());
  co_return;
}

}  // namespace tesmir
