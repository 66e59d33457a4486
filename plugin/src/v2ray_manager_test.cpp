#include "v2ray_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corvane {
namespace {

using Journal = std::vector<std::string>;

// Records what the manager asks of a mode service.
template <typename Base>
class Recording : public Base {
 public:
  template <typename... Args>
  Recording(std::string name, std::shared_ptr<Journal> journal, Args&&... args)
      : Base(std::forward<Args>(args)...), name_(std::move(name)), journal_(std::move(journal)) {}
  bool Start(const std::string&) override {
    journal_->push_back(name_ + ".Start");
    return accepts;
  }
  void Stop() override { journal_->push_back(name_ + ".Stop"); }
  bool IsRunning() const override { return false; }
  bool WaitUntilServing(std::chrono::milliseconds, std::string*) override { return accepts; }
  void GetTrafficStats(int64_t& up, int64_t& down) override {
    journal_->push_back(name_ + ".Stats");
    up = name_ == "proxy" ? 1 : 2;
    down = up * 10;
  }
  int GetConnectedServerDelay(const std::string&) override {
    journal_->push_back(name_ + ".Delay");
    return 7;
  }
  bool accepts = true;

 private:
  std::string name_;
  std::shared_ptr<Journal> journal_;
};

// ModeService is abstract; give the template a concrete base for the tunnel side.
class NullMode : public ModeService {
 public:
  bool Start(const std::string&) override { return false; }
  void Stop() override {}
  bool IsRunning() const override { return false; }
  bool WaitUntilServing(std::chrono::milliseconds, std::string*) override { return false; }
  void GetTrafficStats(int64_t&, int64_t&) override {}
  int GetConnectedServerDelay(const std::string&) override { return -1; }
};

TEST(V2rayManager, BalanceCheckAndModeSwitching) {
  auto journal = std::make_shared<Journal>();
  auto proxy = std::make_unique<Recording<ProxyService>>("proxy", journal, std::nullopt);
  auto vpn = std::make_unique<Recording<NullMode>>("vpn", journal);
  auto* vpn_raw = vpn.get();
  V2rayManager manager(std::move(proxy), std::move(vpn));

  enum Action { kStart, kStop, kStats, kConnectedDelay };
  struct Step {
    Action action;
    const char* config;
    bool proxy_only;
    bool vpn_accepts;
    int result;  // Start: 1/0; Stats: the upload total; ConnectedDelay: the delay
    Journal calls;
    const char* log;  // expected on standard error, or ""
  } steps[] = {
      // An empty configuration passes the check and goes to the tunnel service.
      {kStart, "", false, true, 1, {"vpn.Start"}, "Starting VPN mode with Tun2Socks..."},
      {kConnectedDelay, "", false, true, -1, {}, ""},  // tunnel mode: no service asked
      // Switching mode stops the remembered service first.
      {kStart, "{}", true, true, 1, {"vpn.Stop", "proxy.Start"}, ""},
      {kConnectedDelay, "", false, true, -1, {}, ""},  // the proxy run is not real here
      // A refused configuration still stops what ran, and starts nothing.
      {kStart, "{\"a\": }}", true, true, 0, {"proxy.Stop"}, "Invalid Xray configuration JSON"},
      {kStop, "", false, true, 0, {}, ""},
      // The mode of the last accepted start is remembered across stops.
      {kStats, "", false, true, 1, {"proxy.Stats"}, ""},
      {kStart, "[]", false, false, 0, {"vpn.Start"}, "Starting VPN mode with Tun2Socks..."},
      // A refused service start still leaves the manager running, so Stop reaches it.
      {kStop, "", false, true, 0, {"vpn.Stop"}, ""},
      {kStop, "", false, true, 0, {}, ""},
      {kStats, "", false, true, 2, {"vpn.Stats"}, ""},
  };
  int index = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    journal->clear();
    vpn_raw->accepts = step.vpn_accepts;
    ::testing::internal::CaptureStderr();
    int result = 0;
    switch (step.action) {
      case kStart:
        result = manager.Start(step.config, step.proxy_only) ? 1 : 0;
        break;
      case kStop:
        manager.Stop();
        break;
      case kStats: {
        int64_t up = -1;
        int64_t down = -1;
        manager.GetTrafficStats(up, down);
        EXPECT_EQ(down, up * 10);
        result = static_cast<int>(up);
        break;
      }
      case kConnectedDelay:
        result = manager.GetConnectedServerDelay("http://127.0.0.1/");
        break;
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, step.result);
    EXPECT_EQ(*journal, step.calls);
    if (*step.log) {
      EXPECT_NE(log.find(step.log), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Starting VPN mode"), std::string::npos) << log;
    }
  }
}

TEST(V2rayManager, VersionAndDelayGoThroughTheProxyServiceInAnyMode) {
  V2rayManager manager(std::make_unique<ProxyService>(std::nullopt), std::make_unique<NullMode>());
  EXPECT_EQ(manager.GetCoreVersion(), "Unknown");  // no core found
  EXPECT_EQ(manager.GetServerDelay("{}", "http://127.0.0.1/"), -1);
}

}  // namespace
}  // namespace corvane
