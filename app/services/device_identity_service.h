#pragma once

// A readable name of this computer, sent with each provisioning request, and the stable
// installation id kept in the preferences store.

#include <QSettings>

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

namespace tesmir {

struct DeviceIdentity {
  std::string deviceName;
};

struct DeviceInformation {
  std::string computerName;
  std::string productName;  // e.g. "Windows 11 Pro"
  std::string systemName;   // "Windows" or "Linux": appended to the computer name
};

// Where the device information comes from; may raise.
class DeviceInformationSource {
 public:
  virtual ~DeviceInformationSource() = default;
  virtual QCoro::Task<DeviceInformation> read() = 0;
};

// QSysInfo: the host name and the product name of the running system.
class SystemDeviceInformationSource final : public DeviceInformationSource {
 public:
  QCoro::Task<DeviceInformation> read() override;
};

class DeviceIdentityService {
 public:
  explicit DeviceIdentityService(QSettings& preferences,
                                 std::shared_ptr<DeviceInformationSource> source =
                                     std::make_shared<SystemDeviceInformationSource>())
      : _preferences(preferences), _source(std::move(source)) {}

  QCoro::Task<DeviceIdentity> getCurrent();

  static std::string normalizeDisplayText(const std::string& text);
  static std::string createRandomDeviceId();

  static constexpr char kStableIdKey[] = "tesmir_vpn_device_id_v1";

 private:
  QCoro::Task<std::string> _getReadableDeviceName();
  QCoro::Task<std::string> _getOrCreateStableDeviceId();

  QSettings& _preferences;
  std::shared_ptr<DeviceInformationSource> _source;
};

}  // namespace tesmir
