#pragma once

// Fetches a subscription from its address for the import page: HTTPS (plain HTTP only to this
// computer), bounded in size and time, and only a text answer. Every refusal is an error whose
// message is the Persian line the page shows.

#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <chrono>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

namespace tesmir {

struct SubscriptionDownloadLimits {
  qint64 maxBytes = 4 * 1024 * 1024;
  std::chrono::milliseconds deadline{20'000};
};

class SubscriptionDownloadError : public std::runtime_error {
 public:
  explicit SubscriptionDownloadError(const QString& message)
      : std::runtime_error(message.toStdString()), _message(message) {}
  const QString& message() const { return _message; }

 private:
  QString _message;
};

// True for a one-line text that names a subscription address (http:// or https://).
bool isSubscriptionAddress(const QString& text);

// The subscription's text. Throws SubscriptionDownloadError.
QCoro::Task<QString> downloadSubscription(QNetworkAccessManager& network, QUrl address,
                                          SubscriptionDownloadLimits limits = {});

}  // namespace tesmir
