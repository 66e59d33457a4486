/*
 * Judges whether a device may still connect under a subscription. judgeAccountStanding checks the
 * device list, then the live subscriptions, then the traffic, and reports the first problem it
 * finds; accountProblemMessage turns that problem into the home screen's line.
 * checkAccountStanding fetches both lists one after the other and judges them. accountProblemText
 * builds fresh repositories over the given services on each call, runs that check and returns the
 * text.
 */
#include "services/account_standing.h"

#include <algorithm>

#include "services/vpn_devices_repository.h"
#include "services/vpn_provision_repository.h"

namespace tesmir {

AccountProblem judgeAccountStanding(const std::vector<VpnDevice>& devices,
                                    const std::vector<ActiveVpnSubscription>& live,
                                    const std::string& deviceId,
                                    const std::string& subscriptionId) {
  // A device missing from the list was removed as surely as one marked revoked.
  const auto device = std::find_if(devices.begin(), devices.end(), [&](const VpnDevice& d) {
    // Both ids must match, so a device that is active only under another subscription still counts
    // as revoked here.
    return d.deviceId == deviceId && d.subscriptionId == subscriptionId;
  });
  // The device is checked before the subscription, so a device that is both revoked and expired is
  // reported as revoked.
  if (device == devices.end() || !device->isCurrentlyActive()) {
    return AccountProblem::deviceRevoked;
  }
  const auto subscription =
      std::find_if(live.begin(), live.end(),
                   [&](const ActiveVpnSubscription& s) { return s.id == subscriptionId; });
  if (subscription == live.end()) return AccountProblem::subscriptionExpired;
  // A total of 0 means no allowance and is read as unlimited. Otherwise used equal to total is
  // used up: 100 of 100 gives trafficUsedUp, while 10 of 0 gives none.
  if (subscription->totalBytes > 0 && subscription->usedBytes >= subscription->totalBytes) {
    return AccountProblem::trafficUsedUp;
  }
  return AccountProblem::none;
}

QString accountProblemMessage(AccountProblem problem) {
  switch (problem) {
    case AccountProblem::deviceRevoked:
      return QStringLiteral("این دستگاه از اشتراک حذف شده است");
    case AccountProblem::subscriptionExpired:
      return QStringLiteral("اشتراک شما به پایان رسیده است");
    case AccountProblem::trafficUsedUp:
      return QStringLiteral("حجم اشتراک شما تمام شده است");
    case AccountProblem::none:
      break;
  }
  // Reached for none and for any value outside the enumeration, both of which give an empty
  // string.
  return {};
}

QCoro::Task<AccountProblem> checkAccountStanding(
    std::shared_ptr<VpnProvisionRepository> subscriptions,
    std::shared_ptr<VpnDevicesRepository> devices, std::string deviceId,
    std::string subscriptionId) {
  // The devices are fetched first; if that request fails, the subscriptions are never asked for
  // and the error reaches the caller.
  QCoro::Task<std::vector<VpnDevice>> listing = devices->getDevices();
  const std::vector<VpnDevice> known = co_await std::move(listing);
  QCoro::Task<std::vector<ActiveVpnSubscription>> active = subscriptions->getActiveSubscriptions();
  const std::vector<ActiveVpnSubscription> live = co_await std::move(active);
  co_return judgeAccountStanding(known, live, deviceId, subscriptionId);
}

QCoro::Task<QString> accountProblemText(AccountService& account, FunctionsService& functions,
                                        QString deviceId, QString subscriptionId) {
  QCoro::Task<AccountProblem> checked =
      checkAccountStanding(std::make_shared<VpnProvisionRepository>(account, functions),
                           std::make_shared<VpnDevicesRepository>(account, functions),
                           deviceId.toStdString(), subscriptionId.toStdString());
  const AccountProblem problem = co_await std::move(checked);
  co_return accountProblemMessage(problem);
}

}  // namespace tesmir
