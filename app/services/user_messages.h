#pragma once

// What the user reads for a failure of the connection's operations, chosen from the error's
// code in this one place (never from its display text, which goes to the log).

#include <QString>

#include <exception>

namespace tesmir::userMessages {

// The provisioning function's subscription problems: SUBSCRIPTION_REQUIRED,
// SUBSCRIPTION_ID_REQUIRED, SUBSCRIPTION_NOT_FOUND, SUBSCRIPTION_EXPIRED, DEVICE_LIMIT_REACHED.
bool isSubscriptionProblem(const std::exception_ptr& error);
// The text of a subscription problem; a general one for any other error.
QString subscriptionProblem(const std::exception_ptr& error);
// The subscription is gone from the server (a saved choice of it is stale).
bool isSubscriptionGone(const std::exception_ptr& error);

// The connection's status line after a failed operation of the controller: the text of a
// subscription problem; for an error reply of the native side, its line when its details name a
// refusal of the tunnel helper (TUNNEL_HELPER_*: the line tells the user what to do), else the
// core's failure; else the error's own message without its code or kind ("خطا در اتصال" when it
// has none).
QString connectionFailure(const std::exception_ptr& error);

// The core reported an error (a status event or an error reply of the native side).
QString coreFailure();

// The big button's failure: the text of a subscription problem, else a general one.
QString toggleFailure(const std::exception_ptr& error);

}  // namespace tesmir::userMessages
