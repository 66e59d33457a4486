#pragma once

// A running devserver and a backend client on it, with a credential-store double, for each test.

#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/appwrite_config.h"
#include "backend/testing/memory_credential_store.h"
#include "backend/testing/task_runner.h"
#include "devserver_process.h"

namespace tesmir::testing {

// Collects every debug-log line while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::string text() const;

 private:
  QtMessageHandler _previous;
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A new client on the same credential store: what the next run of the program would see.
  std::unique_ptr<AppwriteConfig> restartClient();
  // Signs in through the account service directly (set-up for the other services' tests).
  void signIn(const std::string& email, const std::string& password);

  std::unique_ptr<DevServerProcess> server;
  std::shared_ptr<MemoryCredentialStore> credentials;
  std::unique_ptr<AppwriteConfig> backend;
};

}  // namespace tesmir::testing
