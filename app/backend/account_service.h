#pragma once

// The backend's account operations used by the application: get the signed-in user, sign in with
// e-mail and password, sign out, and issue a JWT for the payment endpoint.

#include <string>

#include <qcoro/qcorotask.h>

#include "models/json.h"

namespace tesmir {

class AppwriteClient;

struct AppwriteUser {
  std::string id;  // "$id"
  std::string name;
  std::string email;
  Json raw;
};

struct AppwriteSession {
  std::string id;  // "$id"
  std::string userId;
};

class AccountService {
 public:
  explicit AccountService(AppwriteClient& client) : _client(client) {}
  virtual ~AccountService() = default;

  virtual QCoro::Task<AppwriteUser> get();
  // Creates a session and keeps its secret in the client (and the credential store).
  virtual QCoro::Task<AppwriteSession> createEmailPasswordSession(std::string email,
                                                                  std::string password);
  // Deletes the session ("current" for this one) and forgets it here.
  virtual QCoro::Task<void> deleteSession(std::string sessionId);
  virtual QCoro::Task<std::string> createJWT();

 private:
  AppwriteClient& _client;
};

}  // namespace tesmir
