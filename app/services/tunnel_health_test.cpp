// A connected tunnel that carries nothing is probed, and when nothing answers it is brought
// back, or ended with the account's reason; a tunnel that carries is left alone.
#include "services/tunnel_health.h"

#include <gtest/gtest.h>

#include "corvane_testing/qt_test_loop.h"
#include "corvane_testing/scripted_vless_platform.h"
#include "services/vpn_service.h"

namespace tesmir {
namespace {

using namespace std::chrono_literals;
using corvane::testing::finish;
using corvane::testing::runFor;
using corvane::testing::runUntil;
using State = VpnConnectionState;

class TestableVpnService : public VpnService {};

const QString kLink = QStringLiteral(
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@127.0.0.1:443?encryption=none&type=tcp#x");
constexpr auto kIdle = 200ms;

class TunnelHealthTest : public ::testing::Test {
 protected:
  TunnelHealthTest() {
    corvane::testing::ensureApplication();
    corvane::VlessPlatform::setInstance(platform);
    VpnService::TunnelChecks checks;
    checks.probe = [this]() -> QCoro::Task<bool> {
      ++probes;
      const bool answer = probeAnswers && probes > failingProbes;
      co_return answer;
    };
    checks.accountProblem = [this](QString device, QString subscription) -> QCoro::Task<QString> {
      asked.push_back(device + QLatin1Char('/') + subscription);
      QString answer = problem;  // co_return moves from the lvalue it is given
      co_return answer;
    };
    service.setTunnelChecks(std::move(checks));
  }
  ~TunnelHealthTest() override { corvane::VlessPlatform::setInstance(nullptr); }

  void connect(std::optional<QString> device = std::nullopt,
               std::optional<QString> subscription = std::nullopt) {
    ASSERT_EQ(finish(service.importConfig(kLink, device, subscription)).errorText(), "");
    ASSERT_EQ(finish(service.connect()).errorText(), "");
    ASSERT_TRUE(service.isConnected());
  }

  std::shared_ptr<corvane::testing::ScriptedPlatform> platform =
      std::make_shared<corvane::testing::ScriptedPlatform>();
  TestableVpnService service;
  TunnelHealth health{service, kIdle};
  int probes = 0;
  bool probeAnswers = true;
  int failingProbes = 0;  // the first ones go unanswered
  QString problem;
  std::vector<QString> asked;
};

TEST_F(TunnelHealthTest, ATunnelThatCarriesIsNeverProbed) {
  connect();
  for (int second = 1; second <= 8; ++second) {
    platform->emitStatus("CONNECTED", 0, second * 1000);
    runFor(kIdle / 2);
  }
  EXPECT_EQ(probes, 0);
}

TEST_F(TunnelHealthTest, AnIdleTunnelThatAnswersStaysConnected) {
  connect();
  ASSERT_TRUE(runUntil([&] { return probes == 1; }, 5s));
  EXPECT_EQ(service.connectionState(), State::connected);
  EXPECT_EQ(platform->count("stopVless"), 0u);
  // Still idle: one probe per idle period, not one per tick.
  ASSERT_TRUE(runUntil([&] { return probes == 2; }, 5s));
  EXPECT_EQ(platform->count("stopVless"), 0u);
}

TEST_F(TunnelHealthTest, AnIdleTunnelThatDoesNotAnswerIsBroughtBack) {
  connect(QStringLiteral("device-0001"), QStringLiteral("sub-a"));
  failingProbes = 1;  // the idle tunnel's; the new tunnel carries
  std::vector<State> seen;
  QObject::connect(&service, &VpnService::connectionStateChanged,
                   [&] { seen.push_back(service.connectionState()); });
  ASSERT_TRUE(runUntil([&] { return platform->count("startVless") == 2; }, 5s));
  ASSERT_TRUE(runUntil([&] { return service.isConnected(); }));
  EXPECT_EQ(seen, (std::vector<State>{State::reconnecting, State::connected}));
  EXPECT_EQ(platform->count("stopVless"), 1u);
  EXPECT_EQ(probes, 2);
  // The account was asked about this device before the new start, and it was in order.
  EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("device-0001/sub-a")});
  EXPECT_TRUE(service.hasConfig());
}

// While the server stays away every restart starts a core that carries nothing: the screen says
// reconnecting until a request through a new tunnel is answered, never connected in between.
TEST_F(TunnelHealthTest, ARestartedTunnelIsConnectedOnlyOnceARequestThroughItIsAnswered) {
  connect();
  failingProbes = 2;  // the idle tunnel's and the first restart's
  std::vector<State> seen;
  QObject::connect(&service, &VpnService::connectionStateChanged,
                   [&] { seen.push_back(service.connectionState()); });
  ASSERT_TRUE(runUntil([&] { return !seen.empty() && service.isConnected(); }, 10s));
  EXPECT_EQ(seen, (std::vector<State>{State::reconnecting, State::connected}));
  EXPECT_EQ(platform->count("startVless"), 3u);
  EXPECT_EQ(platform->count("stopVless"), 2u);  // the idle tunnel and the restart that carried nothing
  EXPECT_EQ(probes, 3);
}

TEST_F(TunnelHealthTest, ARevokedDeviceEndsTheConnectionWithItsReasonInsteadOfReconnecting) {
  connect(QStringLiteral("device-0001"), QStringLiteral("sub-a"));
  probeAnswers = false;
  problem = QStringLiteral("این دستگاه از اشتراک حذف شده است.");
  ASSERT_TRUE(runUntil([&] { return service.connectionState() == State::error; }, 5s));
  EXPECT_EQ(service.errorMessage().value_or(QString()), problem);
  EXPECT_FALSE(service.hasConfig());  // the configuration is dead: choosing again makes a new one
  EXPECT_FALSE(service.wantsConnection());
  EXPECT_EQ(platform->count("stopVless"), 1u);
  runFor(kIdle * 3);
  EXPECT_EQ(platform->count("startVless"), 1u);
  EXPECT_EQ(service.connectionState(), State::error);
}

TEST_F(TunnelHealthTest, APastedConfigurationHasNoAccountToAskAbout) {
  connect();
  probeAnswers = false;
  problem = QStringLiteral("never shown");
  ASSERT_TRUE(runUntil([&] { return platform->count("startVless") == 2; }, 5s));
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace tesmir
