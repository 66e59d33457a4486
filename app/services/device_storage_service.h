#pragma once

// What this installation remembers between runs: the device id under which it is provisioned and,
// for each user, the subscription that user last activated on this computer.

#include <QSettings>

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace tesmir {

class DeviceStorageService {
 public:
  using UuidGenerator = std::function<std::string()>;

  // A random version-4 UUID in its 36-character lower-case form.
  static std::string randomUuid();

  explicit DeviceStorageService(QSettings& preferences, UuidGenerator uuid = randomUuid)
      : _preferences(preferences), _uuid(std::move(uuid)) {}

  QCoro::Task<std::string> loadOrCreateDeviceId();
  QCoro::Task<std::optional<std::string>> getActiveSubscriptionId(std::string userId);
  QCoro::Task<void> saveActiveSubscriptionId(std::string subscriptionId, std::string userId);
  QCoro::Task<void> clearActiveSubscriptionId(std::string userId);

  // Raises ArgumentError for an empty user id.
  static std::string activeSubscriptionIdKeyForUser(const std::string& userId);

  static constexpr char kDeviceIdKey[] = "tesmir_vpn_device_id";

 private:
  QSettings& _getPreferences() { return _preferences; }

  QSettings& _preferences;
  UuidGenerator _uuid;
};

}  // namespace tesmir
