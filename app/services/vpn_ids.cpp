#include "services/vpn_ids.h"

#include <QRegularExpression>
#include <QString>

#include "backend/app_error.h"

namespace tesmir {
namespace {

const QRegularExpression& deviceIdPattern() {
  static const QRegularExpression kPattern(QStringLiteral("^[A-Za-z0-9._:-]{8,160}$"));
  return kPattern;
}

void validateId(const std::string& id, const char* name, const QRegularExpression& pattern,
                const char* emptyMessage, const char* formatMessage) {
  if (id.empty()) throw ArgumentError(emptyMessage, name, id);
  if (!pattern.match(QString::fromStdString(id)).hasMatch()) {
    throw ArgumentError(formatMessage, name, id);
  }
}

}  // namespace

bool isValidDeviceId(const std::string& deviceId) {
  return deviceIdPattern().match(QString::fromStdString(deviceId)).hasMatch();
}

void validateDeviceId(const std::string& deviceId) {
  validateId(deviceId, "deviceId", deviceIdPattern(), "شناسه دستگاه نمی‌تواند خالی باشد.",
             "فرمت شناسه دستگاه معتبر نیست.");
}

void validateSubscriptionId(const std::string& subscriptionId) {
  static const QRegularExpression kPattern(QStringLiteral("^[A-Za-z0-9._:-]{1,160}$"));
  validateId(subscriptionId, "subscriptionId", kPattern, "شناسه اشتراک نمی‌تواند خالی باشد.",
             "فرمت شناسه اشتراک معتبر نیست.");
}

}  // namespace tesmir
