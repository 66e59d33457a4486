#pragma once

// Doubles of the backend's account and functions services for the account screens' tests. Each
// call is recorded; it is answered at once from the queued outcomes, or, when none is queued,
// stays pending until the test answers it (to look at the screen while a request runs).

#include <QString>

#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "backend/account_service.h"
#include "backend/appwrite_client.h"
#include "backend/backend_error.h"
#include "backend/functions_service.h"
#include "models/json.h"
#include "pages/testing/qt_printers.h"
#include "ui/one_shot.h"

namespace tesmir::pages::testing {

// A reply or an error, the outcome of one call.
template <typename T>
using Outcome = std::variant<T, std::exception_ptr>;

template <typename T>
class ScriptedCalls {
 public:
  struct Call {
    std::string what;  // the function id, or the operation
    Json body;         // what was sent
    std::shared_ptr<ui::OneShot<Outcome<T>>> outcome;
  };

  void queue(Outcome<T> outcome) { _queued.push_back(std::move(outcome)); }
  // Answers the oldest pending call.
  void answer(Outcome<T> outcome) {
    for (Call& call : calls) {
      if (!call.outcome->isDone()) {
        call.outcome->complete(std::move(outcome));
        return;
      }
    }
    ADD_FAILURE() << "no call is pending";
  }
  int pending() const {
    int count = 0;
    for (const Call& call : calls) count += call.outcome->isDone() ? 0 : 1;
    return count;
  }

  QCoro::Task<T> run(std::string what, Json body) {
    auto outcome = std::make_shared<ui::OneShot<Outcome<T>>>();
    calls.push_back({std::move(what), std::move(body), outcome});
    if (!_queued.empty()) {
      outcome->complete(std::move(_queued.front()));
      _queued.pop_front();
    }
    auto waiting = ui::OneShot<Outcome<T>>::wait(outcome);
    const Outcome<T> result = co_await waiting;
    if (const auto* error = std::get_if<std::exception_ptr>(&result))
      std::rethrow_exception(*error);
    co_return std::get<T>(result);
  }

  std::vector<Call> calls;

 private:
  std::deque<Outcome<T>> _queued;
};

// A client that is never contacted: the services' base classes want one.
inline AppwriteClient& unusedClient() {
  static AppwriteClient client(BackendSettings{}, nullptr);
  return client;
}

class ScriptedFunctions : public FunctionsService {
 public:
  using Call = ScriptedCalls<AppwriteExecution>::Call;

  ScriptedFunctions() : FunctionsService(unusedClient()) {}

  QCoro::Task<AppwriteExecution> createExecution(std::string functionId, std::string body,
                                                 ExecutionOptions) override {
    return executions.run(std::move(functionId), Json::parse(body));
  }

  // A function's reply with this status and JSON body.
  static Outcome<AppwriteExecution> reply(int status, const Json& body) {
    return AppwriteExecution{"execution", "completed", status, body.dump(), ""};
  }
  static Outcome<AppwriteExecution> success(Json body) {
    body["success"] = true;
    return reply(200, body);
  }
  static Outcome<AppwriteExecution> failure(int status, std::string code, std::string message,
                                            Json extra = Json::object()) {
    extra["success"] = false;
    extra["code"] = std::move(code);
    extra["message"] = std::move(message);
    return reply(status, extra);
  }

  ScriptedCalls<AppwriteExecution> executions;
};

class ScriptedAccount : public AccountService {
 public:
  ScriptedAccount() : AccountService(unusedClient()) {}

  QCoro::Task<AppwriteSession> createEmailPasswordSession(std::string email,
                                                          std::string password) override {
    return sessions.run("session", Json{{"email", email}, {"password", password}});
  }
  QCoro::Task<AppwriteUser> get() override { return users.run("get", Json()); }

  static Outcome<AppwriteSession> session() { return AppwriteSession{"session-1", "user-1"}; }
  static Outcome<AppwriteUser> user() {
    return AppwriteUser{"user-1", "Sara", "sara@example.com", Json::object()};
  }
  static Outcome<AppwriteSession> backendFailure(std::optional<int> code, std::string type,
                                                 std::optional<std::string> message) {
    return std::make_exception_ptr(BackendError(code, std::move(type), std::move(message), "{}"));
  }

  ScriptedCalls<AppwriteSession> sessions;
  ScriptedCalls<AppwriteUser> users;
};

}  // namespace tesmir::pages::testing
