/*
 * Builds the readable device name sent with provisioning and keeps a stable installation id in the
 * preferences store. getCurrent first makes sure that id exists, creating and syncing one when the
 * stored value fails isValidDeviceId, and only then reads the name. As a result, a failed write
 * raises StateError before the information source is asked. The name prefers the computer name
 * followed by the system in parentheses, then the product name, then the system followed by " PC".
 * A fixed fallback name is used when the source throws.
 */
#include "services/device_identity_service.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSysInfo>

#include <chrono>
#include <functional>

#include "backend/app_error.h"
#include "backend/debug_log.h"
#include "models/lenient_json.h"
#include "services/vpn_ids.h"

namespace tesmir {

namespace {

// Most significant digit first. For example, 71 gives 71 % 36 = 35 ('z'), then 71 / 36 = 1 ('1'),
// so the result is "1z".
std::string base36(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (value == 0) return "0";
  std::string out;
  while (value > 0) {
    out.insert(out.begin(), kDigits[value % 36]);
    value /= 36;
  }
  return out;
}

}  // namespace

QCoro::Task<DeviceInformation> SystemDeviceInformationSource::read() {
  DeviceInformation info;
  info.computerName = QSysInfo::machineHostName().toStdString();
  info.productName = QSysInfo::prettyProductName().toStdString();
#ifdef Q_OS_WIN
  info.systemName = "Windows";
#else
  info.systemName = "Linux";
#endif
  co_return info;
}

// Trims, then collapses each run of whitespace to one space. For example, "  OFFICE   PC\t 7 "
// becomes "OFFICE PC 7".
std::string DeviceIdentityService::normalizeDisplayText(const std::string& text) {
  static const QRegularExpression kBlanks(QStringLiteral("\\s+"));
  return QString::fromStdString(text).trimmed().replace(kBlanks, QStringLiteral(" ")).toStdString();
}

// Yields "tesmir-" followed by the microseconds since the epoch in base 36, then "-" and the hash
// of the millisecond count's decimal text, masked to 63 bits and also in base 36.
std::string DeviceIdentityService::createRandomDeviceId() {
  using namespace std::chrono;
  const auto now = system_clock::now().time_since_epoch();
  const auto micros = duration_cast<microseconds>(now).count();
  const std::string millisText = std::to_string(duration_cast<milliseconds>(now).count());
  const std::size_t hash = std::hash<std::string>{}(millisText)&0x7FFFFFFFFFFFFFFFull;
  return "tesmir-" + base36(static_cast<std::uint64_t>(micros)) + "-" + base36(hash);
}

QCoro::Task<DeviceIdentity> DeviceIdentityService::getCurrent() {
  co_await _getOrCreateStableDeviceId();
  DeviceIdentity identity;
  identity.deviceName = co_await _getReadableDeviceName();
  co_return identity;
}

QCoro::Task<std::string> DeviceIdentityService::_getReadableDeviceName() {
  DeviceInformation info;
  std::string failure;
  bool failed = false;
  try {
    // Only std::exception is caught here; the fixed fallback name replaces it, and the failure is
    // logged.
    info = co_await _source->read();
  } catch (const std::exception& error) {
    failed = true;
    failure = errorText(error);
  }
  if (failed) {
    logEvent("DeviceIdentityService", "Could not read device display name: " + failure);
    co_return "دستگاه ناشناس";
  }
  // An empty system name is treated as "Windows".
  const std::string system = info.systemName.empty() ? std::string("Windows") : info.systemName;
  const std::string computer = normalizeDisplayText(info.computerName);
  if (!computer.empty()) co_return computer + " (" + system + ")";
  const std::string product = normalizeDisplayText(info.productName);
  if (!product.empty()) co_return product;
  co_return system + " PC";
}

QCoro::Task<std::string> DeviceIdentityService::_getOrCreateStableDeviceId() {
  const QString key = QString::fromLatin1(kStableIdKey);
  const std::string stored = _preferences.value(key).toString().trimmed().toStdString();
  // A valid stored value is returned trimmed and is not rewritten. Anything else, including a
  // missing key, is replaced by a new id.
  if (isValidDeviceId(stored)) co_return stored;
  const std::string created = createRandomDeviceId();
  _preferences.setValue(key, QString::fromStdString(created));
  _preferences.sync();
  if (_preferences.status() != QSettings::NoError) {
    throw StateError("Could not write the preferences store");
  }
  co_return created;
}

}  // namespace tesmir
