/*
 * Builds the configurations page's data source over the backend. create() without arguments takes
 * the program's provisioning repository and databases service from the shared services and hands
 * them to the two-argument create(). That one wraps them in a private source whose two loads each
 * forward straight to a configurations service built on the same pair.
 */
#include "pages/vpn_configs_page_inputs.h"

#include "app_services.h"
#include "backend/appwrite_config.h"
#include "services/vpn_configs_service.h"
#include "services/vpn_provision_repository.h"

namespace tesmir::pages {

namespace {

class BackendConfigsSource : public VpnConfigsSource {
 public:
  // _provision is declared before _service, so it is already set when _service is built from it;
  // putting the members in the other order would hand the service a moved-from pointer.
  BackendConfigsSource(std::shared_ptr<VpnProvisionRepository> provision,
                       DatabasesService& databases)
      : _provision(std::move(provision)), _service(_provision, databases) {}

  QCoro::Task<std::vector<SavedVpnConfig>> getActiveSubscriptions() override {
    return _service.getActiveSubscriptions();
  }
  QCoro::Task<std::map<std::string, std::string>> getPlanTitles() override {
    return _service.getPlanTitles();
  }

 private:
  std::shared_ptr<VpnProvisionRepository> _provision;
  VpnConfigsService _service;
};

}  // namespace

std::shared_ptr<VpnConfigsSource> VpnConfigsSource::create() {
  app::AppServices& program = app::AppServices::shared();
  return create(program.provisionRepository, program.backend.databases());
}

std::shared_ptr<VpnConfigsSource> VpnConfigsSource::create(
    std::shared_ptr<VpnProvisionRepository> provision, DatabasesService& databases) {
  return std::make_shared<BackendConfigsSource>(std::move(provision), databases);
}

}  // namespace tesmir::pages
