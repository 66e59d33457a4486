#pragma once

// The rules for the ids of this installation's device and of a subscription, as the provisioning
// function accepts them: device ids are 8 to 160, subscription ids 1 to 160 characters of
// A-Z a-z 0-9 . _ : -. The connection controller, the provisioning client and the device
// identity all check ids with these.

#include <string>

namespace tesmir {

bool isValidDeviceId(const std::string& deviceId);
// Raise ArgumentError (naming the argument) for an empty or malformed id.
void validateDeviceId(const std::string& deviceId);
void validateSubscriptionId(const std::string& subscriptionId);

}  // namespace tesmir
