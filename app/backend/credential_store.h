#pragma once

// Where the backend session's secret is kept between runs: the OS credential store. Nothing here
// writes a secret to a file or a log. A store that is not available simply keeps nothing, and the
// user signs in again on the next run.

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tesmir {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The secret under the key, or nothing when there is none or the store cannot be read.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // True when the secret was stored.
  virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
};

// The OS credential store (Windows Credential Manager, Secret Service, KWallet) via QtKeychain.
// The insecure plain-text fallback of QtKeychain stays off.
class KeychainCredentialStore final : public CredentialStore {
 public:
  explicit KeychainCredentialStore(QString serviceName = QStringLiteral("Tesmir VPN"));

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<bool> write(QString key, QString secret) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString _serviceName;
};

}  // namespace tesmir
