/*
 * Copies the fields the configurations page needs from a server subscription into a
 * SavedVpnConfig. Identifiers, dates, device count, payment amount and byte counters are taken
 * over without conversion.
 */
#include "models/saved_vpn_config.h"

namespace tesmir {

SavedVpnConfig SavedVpnConfig::fromServer(const ActiveVpnSubscription& subscription) {
  SavedVpnConfig config;
  config.id = subscription.id;
  config.status = subscription.status;
  config.planId = subscription.planId;
  config.startedAt = subscription.startedAt;
  config.expiresAt = subscription.expiresAt;
  config.maxDevices = subscription.maxDevices;
  config.paymentAmount = subscription.paymentAmount;
  config.totalBytes = subscription.totalBytes;
  config.usedBytes = subscription.usedBytes;
  return config;
}

}  // namespace tesmir
