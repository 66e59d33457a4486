#pragma once

// Lists the user's provisioned devices through "vpn-provision" ("list_devices").

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/vpn_device.h"
#include "services/account_service.h"
#include "services/app_error.h"
#include "services/functions_service.h"

namespace tesmir {

class VpnDevicesException : public AppError {
 public:
  explicit VpnDevicesException(std::string message, std::optional<std::string> code = {},
                               std::optional<int> statusCode = {},
                               std::optional<std::string> details = {});

  const std::string& message() const { return _message; }
  const std::optional<std::string>& code() const { return _code; }
  const std::optional<int>& statusCode() const { return _statusCode; }
  const std::optional<std::string>& details() const { return _details; }

 private:
  std::string _message;
  std::optional<std::string> _code;
  std::optional<int> _statusCode;
  std::optional<std::string> _details;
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
