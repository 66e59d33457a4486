#pragma once

// The client of the server function "vpn-provision": hands out the VLESS configuration of a
// device under a subscription, revokes devices and lists the user's active subscriptions. Every
// failure, except a malformed id (ArgumentError), arrives as VpnProvisionException.

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "backend/app_error.h"
#include "backend/functions_service.h"
#include "models/active_vpn_subscription.h"
#include "models/json.h"

namespace tesmir {

class AccountService;
class BackendError;

class VpnProvisionException : public CodedError {
 public:
  using CodedError::CodedError;
};

class VpnProvisionRepository {
 public:
  VpnProvisionRepository(AccountService& account, FunctionsService& functions);
  virtual ~VpnProvisionRepository() = default;

  // The whole success object of "get_or_create"; its "config" object holds the "uri", the
  // vless:// link of the device.
  virtual QCoro::Task<Json> getOrCreateDevice(std::string deviceId, std::string deviceName,
                                              std::string subscriptionId);
  virtual QCoro::Task<Json> revokeDevice(std::string deviceId, std::string subscriptionId);
  virtual QCoro::Task<std::vector<ActiveVpnSubscription>> getActiveSubscriptions();

  // Reads one execution of the function: the success object, or VpnProvisionException.
  static Json parseExecution(int statusCode, const std::string& body);
  // Turns a backend client error into the repository's error.
  static VpnProvisionException mapBackendError(const BackendError& error);

 protected:
  // For test doubles of the repository that override every operation.
  VpnProvisionRepository() = default;

 private:
  // Coroutines of this class use only their locals after their first co_await: the page that
  // owns the repository may drop it meanwhile.
  static QCoro::Task<Json> _executeFunction(FunctionsService& functions, Json request,
                                            std::string failurePrefix);

  AccountService* _account = nullptr;
  FunctionsService* _functions = nullptr;
};

}  // namespace tesmir
