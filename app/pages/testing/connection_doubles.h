#pragma once

// Doubles for the connection screens' tests: a controller of their own (over the scripted core
// platform), the provisioning client, the signed-in account and the device information.

#include <QSettings>
#include <QTemporaryDir>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/account_service.h"
#include "backend/appwrite_client.h"
#include "backend/backend_error.h"
#include "corvane_testing/qt_test_loop.h"
#include "corvane_testing/scripted_vless_platform.h"
#include "pages/testing/qt_printers.h"
#include "services/device_identity_service.h"
#include "services/device_storage_service.h"
#include "services/vpn_provision_repository.h"
#include "services/vpn_service.h"
#include "ui/one_shot.h"

namespace tesmir::pages::testing {

// A controller of the test's own; the core behind it is the scripted platform.
class TestController : public VpnService {
 public:
  TestController() = default;
};

// "vpn-provision" as a script: answers with a link for the device, or with the queued error;
// `hold` keeps the next get_or_create pending until release().
class ScriptedProvisionRepository : public VpnProvisionRepository {
 public:
  struct Request {
    std::string action, deviceId, deviceName, subscriptionId;
  };

  QCoro::Task<Json> getOrCreateDevice(std::string deviceId, std::string deviceName,
                                      std::string subscriptionId) override {
    requests.push_back({"get_or_create", deviceId, deviceName, subscriptionId});
    if (hold) {
      _held = std::make_shared<ui::OneShot<bool>>();
      co_await ui::OneShot<bool>::wait(_held);
    }
    if (error) std::rethrow_exception(error);
    Json config = Json::object();
    config["uri"] = link;
    Json answer = Json::object();
    answer["ok"] = true;
    answer["config"] = config;
    co_return answer;
  }
  QCoro::Task<Json> revokeDevice(std::string deviceId, std::string subscriptionId) override {
    requests.push_back({"revoke", deviceId, "", subscriptionId});
    if (revokeError) std::rethrow_exception(revokeError);
    Json answer = Json::object();
    answer["ok"] = true;
    co_return answer;
  }
  void release() {
    hold = false;
    if (_held) _held->complete(true);
  }
  size_t count(const std::string& action) const {
    size_t n = 0;
    for (const Request& request : requests) n += request.action == action ? 1 : 0;
    return n;
  }

  std::string link =
      "vless://b831381d-6324-4d53-ad4f-8cda48b30811@203.0.113.7:443?encryption=none&type=tcp"
      "#Provisioned";
  std::exception_ptr error;
  std::exception_ptr revokeError;
  bool hold = false;
  std::vector<Request> requests;

 private:
  std::shared_ptr<ui::OneShot<bool>> _held;
};

// Account get: the signed-in user, or a failure when nobody is.
class FakeAccount : public AccountService {
 public:
  explicit FakeAccount(AppwriteClient& client) : AccountService(client) {}
  QCoro::Task<AppwriteUser> get() override {
    ++gets;
    if (!userId) {
      throw BackendError(401, "general_unauthorized_scope",
                         std::string("User (role: guests) missing scopes ([\"account\"])"), "");
    }
    AppwriteUser user;
    user.id = *userId;
    co_return user;
  }
  std::optional<std::string> userId = "user-1";
  int gets = 0;
};

class FixedDeviceInformation : public DeviceInformationSource {
 public:
  QCoro::Task<DeviceInformation> read() override {
    co_return DeviceInformation{"office-pc", "Windows 11 Pro", "Windows"};
  }
};

// The application's services for one test: a controller over the scripted platform, the
// provisioning double, the account double and a preferences store in a temporary folder.
struct ConnectionDoubles {
  ConnectionDoubles() {
    corvane::testing::ensureApplication();
    corvane::VlessPlatform::setInstance(platform);
  }
  ~ConnectionDoubles() { corvane::VlessPlatform::setInstance(nullptr); }
  ConnectionDoubles(const ConnectionDoubles&) = delete;
  ConnectionDoubles& operator=(const ConnectionDoubles&) = delete;

  QString savedSubscription(const std::string& user) {
    return preferences.value(QString::fromStdString("tesmir_active_subscription_id_user_" + user))
        .toString();
  }
  void saveSubscription(const std::string& user, const std::string& subscription) {
    preferences.setValue(QString::fromStdString("tesmir_active_subscription_id_user_" + user),
                         QString::fromStdString(subscription));
  }

  std::shared_ptr<corvane::testing::ScriptedPlatform> platform =
      std::make_shared<corvane::testing::ScriptedPlatform>();
  TestController controller;
  std::shared_ptr<ScriptedProvisionRepository> repository =
      std::make_shared<ScriptedProvisionRepository>();
  AppwriteClient client{BackendSettings{}, nullptr};
  FakeAccount account{client};
  QTemporaryDir folder;
  QSettings preferences{folder.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat};
};

}  // namespace tesmir::pages::testing
