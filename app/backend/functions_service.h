#pragma once

// The backend's functions operation used by the application: create a synchronous execution.

#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "models/json.h"

namespace tesmir {

class AppwriteClient;

struct AppwriteExecution {
  std::string id;
  std::string status;  // "completed" when the function ran
  int responseStatusCode = 0;
  std::string responseBody;
  std::string errors;
};

struct ExecutionOptions {
  std::optional<bool> async;  // sent only when set
  std::optional<std::string> path;
  std::optional<std::string> method;
  std::map<std::string, std::string> headers;
};

class FunctionsService {
 public:
  explicit FunctionsService(AppwriteClient& client) : _client(client) {}
  virtual ~FunctionsService() = default;

  virtual QCoro::Task<AppwriteExecution> createExecution(std::string functionId, std::string body,
                                                         ExecutionOptions options = {});

 private:
  AppwriteClient& _client;
};

}  // namespace tesmir
