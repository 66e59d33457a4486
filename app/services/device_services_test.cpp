// DeviceStorageService and DeviceIdentityService on a real preferences file.

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "backend/app_error.h"
#include "backend/testing/task_runner.h"
#include "services/device_identity_service.h"
#include "services/device_storage_service.h"

namespace tesmir {
namespace {

using testing::runTask;

// Registers the Qt application environment once for all tests in this binary, before any of them
// runs.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new testing::QtApplicationEnvironment);

// Each test gets a fresh temporary directory, so the preferences start empty and every file is
// removed afterwards.
class PreferencesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QSettings preferences{dir.filePath("prefs.ini"), QSettings::IniFormat};
  // What a restarted program reads from the same file.
  QSettings reopened() { return {dir.filePath("prefs.ini"), QSettings::IniFormat}; }
};

using DeviceStorageTest = PreferencesTest;

// A version 4 UUID string is 36 characters long with the version digit at index 14. The id must
// also be lowercase and stay the same across calls and after the store is reopened.
TEST_F(DeviceStorageTest, CreatesAVersion4UuidOnceAndKeepsIt) {
  DeviceStorageService storage(preferences);
  const std::string id = runTask(storage.loadOrCreateDeviceId());
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(QString::fromStdString(id), QString::fromStdString(id).toLower());
  EXPECT_EQ(runTask(storage.loadOrCreateDeviceId()), id);
  QSettings again = reopened();
  EXPECT_EQ(runTask(DeviceStorageService(again).loadOrCreateDeviceId()), id);
}

// The injected generator makes the new id predictable. The stored value is trimmed when read, but
// the raw text in the file stays unchanged.
TEST_F(DeviceStorageTest, StoredIdIsTrimmedButNotRewrittenAndBlanksAreReplaced) {
  preferences.setValue("tesmir_vpn_device_id", "  abc-123  ");
  DeviceStorageService storage(preferences, [] { return std::string("new-uuid"); });
  EXPECT_EQ(runTask(storage.loadOrCreateDeviceId()), "abc-123");
  EXPECT_EQ(preferences.value("tesmir_vpn_device_id").toString(), "  abc-123  ");
  preferences.setValue("tesmir_vpn_device_id", "   ");
  EXPECT_EQ(runTask(storage.loadOrCreateDeviceId()), "new-uuid");
  // The replacement was synced, so a reopened store sees it.
  EXPECT_EQ(reopened().value("tesmir_vpn_device_id").toString(), "new-uuid");
}

TEST_F(DeviceStorageTest, ActiveSubscriptionsArePerUser) {
  DeviceStorageService storage(preferences);
  // The subscription id and the user id are both trimmed, so " sub-a " is stored as "sub-a" and "
  // user-2 " uses the key for "user-2".
  runTask(storage.saveActiveSubscriptionId(" sub-a ", "user-1"));
  runTask(storage.saveActiveSubscriptionId("sub-b", " user-2 "));
  EXPECT_EQ(runTask(storage.getActiveSubscriptionId("user-1")), "sub-a");
  EXPECT_EQ(runTask(storage.getActiveSubscriptionId("user-2")), "sub-b");
  // A blank id changes nothing, and the user id is not even looked at.
  runTask(storage.saveActiveSubscriptionId("  ", "user-1"));
  runTask(storage.saveActiveSubscriptionId("", ""));
  EXPECT_EQ(runTask(storage.getActiveSubscriptionId("user-1")), "sub-a");

  // Clearing one user's key leaves the other user's key in place, on disk as well.
  runTask(storage.clearActiveSubscriptionId("user-1"));
  EXPECT_EQ(runTask(storage.getActiveSubscriptionId("user-1")), std::nullopt);
  EXPECT_EQ(runTask(storage.getActiveSubscriptionId("user-2")), "sub-b");
  EXPECT_EQ(reopened().value("tesmir_active_subscription_id_user_user-2").toString(), "sub-b");
}

TEST_F(DeviceStorageTest, EmptyUserIdIsAnArgumentError) {
  DeviceStorageService storage(preferences);
  EXPECT_EQ(DeviceStorageService::activeSubscriptionIdKeyForUser(" u "),
            "tesmir_active_subscription_id_user_u");
  try {
    DeviceStorageService::activeSubscriptionIdKeyForUser("  ");
    FAIL();
  } catch (const ArgumentError& error) {
    // This pins the exact display text ArgumentError builds from its message, its argument name
    // and the quoted value.
    EXPECT_EQ(error.displayText(), "Invalid argument (userId): User ID cannot be empty.: \"  \"");
  }
  EXPECT_THROW(runTask(storage.getActiveSubscriptionId("")), ArgumentError);
  EXPECT_THROW(runTask(storage.clearActiveSubscriptionId(" ")), ArgumentError);
}

class FixedInformation final : public DeviceInformationSource {
 public:
  explicit FixedInformation(DeviceInformation info, bool fail = false)
      : _info(std::move(info)), _fail(fail) {}
  QCoro::Task<DeviceInformation> read() override {
    if (_fail) throw std::runtime_error("no device information");
    co_return _info;
  }

 private:
  DeviceInformation _info;
  bool _fail;
};

using DeviceIdentityTest = PreferencesTest;

TEST_F(DeviceIdentityTest, ReadableNames) {
  struct Case {
    DeviceInformation info;
    bool fail;
    std::string expected;
  };
  // In order: computer name with system; blank computer name falls back to the product; both blank
  // give the system plus " PC"; a Linux host; a throwing source gives the fallback name.
  const std::vector<Case> cases = {
      {{"  OFFICE   PC\t 7 ", "Windows 11 Pro", "Windows"}, false, "OFFICE PC 7 (Windows)"},
      {{" ", "  Windows  11 ", "Windows"}, false, "Windows 11"},
      {{"", "", "Windows"}, false, "Windows PC"},
      {{"box", "Debian", "Linux"}, false, "box (Linux)"},
      {{}, true, "دستگاه ناشناس"},
  };
  for (const Case& c : cases) {
    DeviceIdentityService identity(preferences, std::make_shared<FixedInformation>(c.info, c.fail));
    EXPECT_EQ(runTask(identity.getCurrent()).deviceName, c.expected);
  }
}

TEST_F(DeviceIdentityTest, KeepsAWellFormedStableIdAndReplacesAShortOne) {
  // "short" fails isValidDeviceId, so getCurrent must replace it with a generated id.
  preferences.setValue("tesmir_vpn_device_id_v1", "short");
  DeviceIdentityService identity(
      preferences, std::make_shared<FixedInformation>(DeviceInformation{"pc", "", ""}));
  runTask(identity.getCurrent());
  const QString created = preferences.value("tesmir_vpn_device_id_v1").toString();
  EXPECT_TRUE(created.startsWith("tesmir-")) << created.toStdString();
  EXPECT_TRUE(QRegularExpression("^tesmir-[0-9a-z]+-[0-9a-z]+$").match(created).hasMatch());
  // A second call finds the generated id valid and keeps it.
  runTask(identity.getCurrent());
  EXPECT_EQ(preferences.value("tesmir_vpn_device_id_v1").toString(), created);
  EXPECT_EQ(reopened().value("tesmir_vpn_device_id_v1").toString(), created);
}

}  // namespace
}  // namespace tesmir
