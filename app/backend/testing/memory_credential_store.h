#pragma once

// A credential store double that keeps secrets in memory. It outlives the clients a test creates,
// so a "restart" (a new client on the same store) finds the session the last one kept.

#include <QMap>

#include "backend/credential_store.h"

namespace tesmir::testing {

class MemoryCredentialStore final : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    if (!entries.contains(key)) co_return std::nullopt;
    co_return entries.value(key);
  }
  QCoro::Task<bool> write(QString key, QString secret) override {
    entries.insert(key, secret);
    co_return true;
  }
  QCoro::Task<void> remove(QString key) override {
    entries.remove(key);
    co_return;
  }

  QMap<QString, QString> entries;
};

}  // namespace tesmir::testing
