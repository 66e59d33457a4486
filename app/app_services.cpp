#include "app_services.h"

#include "backend/appwrite_config.h"
#include "services/account_standing.h"
#include "services/connection_flows.h"
#include "services/device_identity_service.h"
#include "services/device_storage_service.h"
#include "services/preferences_store.h"
#include "services/tunnel_probe.h"
#include "services/vpn_provision_repository.h"
#include "services/vpn_service.h"
#include "ui/ui_services.h"

namespace tesmir::app {
namespace {

// A probe through the tunnel that gets no answer in this time counts as failed: with the idle
// limit before it, a tunnel that carries nothing is noticed within 15 s.
constexpr std::chrono::milliseconds kProbeTimeout{3000};

AppServices make() {
  AppwriteConfig& backend = AppwriteConfig::shared();
  VpnService& controller = VpnService::instance();
  auto provision = std::make_shared<VpnProvisionRepository>(backend.account(), backend.functions());
  controller.setApplicationId(backend.client().settings().applicationId.toStdString());
  controller.setProvisionRepository(provision);
  // A tunnel that carried nothing for a while is checked with a request through it, and the
  // backend says whether this device may still connect.
  VpnService::TunnelChecks checks;
  checks.probe = [url = QUrl(backend.client().settings().probeUrl)] {
    return probeThroughTunnel(url, kProbeTimeout);
  };
  checks.accountProblem = [&backend](QString deviceId, QString subscriptionId) {
    return accountProblemText(backend.account(), backend.functions(), std::move(deviceId),
                              std::move(subscriptionId));
  };
  controller.setTunnelChecks(std::move(checks));
  // While the kill switch holds traffic, the backend and the payment pages stay reachable, so a
  // user whose subscription lapsed can renew.
  const BackendSettings& settings = backend.client().settings();
  controller.setKillSwitchHosts(
      {QUrl(settings.endpoint).host(), settings.paymentBaseUrl().host(), settings.gatewayHost});
  auto storage = std::make_shared<DeviceStorageService>(sharedPreferences());

  ConnectionFlowParts parts;
  parts.controller = &controller;
  parts.account = &backend.account();
  parts.deviceStorage = storage;
  parts.makeDeviceIdentity = [] {
    return std::make_unique<DeviceIdentityService>(sharedPreferences());
  };
  parts.ui = [] { return ui::UiServices::current(); };
  auto flows = std::make_shared<ConnectionFlows>(std::move(parts));
  return AppServices{controller, backend, std::move(provision), std::move(storage),
                     std::move(flows)};
}

}  // namespace

AppServices& AppServices::shared() {
  static AppServices services = make();
  return services;
}

}  // namespace tesmir::app
