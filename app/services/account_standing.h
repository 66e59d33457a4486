#pragma once

// Whether this device may still connect under its subscription, as the backend says: the device
// revoked, the subscription expired, or its traffic used up. Asked when a tunnel stops carrying,
// so that the home screen can say why instead of reconnecting for ever.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/active_vpn_subscription.h"
#include "models/vpn_device.h"

namespace tesmir {

class AccountService;
class FunctionsService;
class VpnDevicesRepository;
class VpnProvisionRepository;

enum class AccountProblem { none, deviceRevoked, subscriptionExpired, trafficUsedUp };

// The problem the two lists show for the device under the subscription: `devices` are the
// user's provisioned devices, `live` the subscriptions still in force.
AccountProblem judgeAccountStanding(const std::vector<VpnDevice>& devices,
                                    const std::vector<ActiveVpnSubscription>& live,
                                    const std::string& deviceId, const std::string& subscriptionId);

// What the home screen's status line says for a problem (one short line); empty for none. The
// big button then leads to the configurations page, where the subscription is chosen again or
// renewed.
QString accountProblemMessage(AccountProblem problem);

// Asks the backend for both lists and judges them. Failures reach the caller.
QCoro::Task<AccountProblem> checkAccountStanding(
    std::shared_ptr<VpnProvisionRepository> subscriptions,
    std::shared_ptr<VpnDevicesRepository> devices, std::string deviceId,
    std::string subscriptionId);

// The home screen's text for the device's problem through the given backend services (which
// must outlive the call), or empty when there is none.
QCoro::Task<QString> accountProblemText(AccountService& account, FunctionsService& functions,
                                        QString deviceId, QString subscriptionId);

}  // namespace tesmir
