#pragma once

// Lists the user's provisioned devices through "vpn-provision" ("list_devices").

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "backend/account_service.h"
#include "backend/app_error.h"
#include "backend/functions_service.h"
#include "models/vpn_device.h"

namespace tesmir {

class VpnDevicesException : public CodedError {
 public:
  using CodedError::CodedError;
};

class VpnDevicesRepository {
 public:
  VpnDevicesRepository(AccountService& account, FunctionsService& functions)
      : _account(account), _functions(functions) {}

  QCoro::Task<std::vector<VpnDevice>> getDevices();
  QCoro::Task<std::vector<VpnDevice>> getDevicesBySubscriptionId(std::string subscriptionId);

  // Reads one "list_devices" execution: the devices, or VpnDevicesException.
  static std::vector<VpnDevice> parseDevicesExecution(int statusCode, const std::string& body);

 private:
  AccountService& _account;
  FunctionsService& _functions;
};

}  // namespace tesmir
