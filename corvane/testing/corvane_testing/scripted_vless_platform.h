// Test support: the native side of the core bridge as a script. Each call either answers at
// once (success or an error) or is held until the test answers it, and the test can send status
// events at any time.
#pragma once

#include <algorithm>
#include <deque>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/callback_awaitable.h"
#include "corvane/vless_platform.h"

namespace corvane::testing {

class ScriptedPlatform : public VlessPlatform {
 public:
  using Completion = CallbackAwaitable<bool>::Completion;
  struct Step {
    bool hold = false;
    std::exception_ptr error;
  };

  QCoro::Task<> initializeVless(InitializeVlessOptions, VlessStatusCallback onStatus) override {
    calls.push_back("initializeVless");
    callback = std::move(onStatus);
    co_await next("initializeVless");
  }
  QCoro::Task<> startVless(StartVlessOptions options) override {
    calls.push_back("startVless");
    started.push_back(options);
    co_await next("startVless");
  }
  QCoro::Task<> stopVless() override {
    calls.push_back("stopVless");
    co_await next("stopVless");
  }
  // Delay requests wait until the test answers them (answerDelay).
  QCoro::Task<int> getServerDelay(std::string config, std::string url) override {
    calls.push_back("getServerDelay");
    CallbackAwaitable<int> measured([&](CallbackAwaitable<int>::Completion done) {
      delays.push_back(DelayRequest{config, url, done});
    });
    co_return co_await std::move(measured);
  }
  QCoro::Task<std::string> getCoreVersion() override {
    calls.push_back("getCoreVersion");
    co_return coreVersion;
  }
  struct DelayRequest {
    std::string config;
    std::string url;
    CallbackAwaitable<int>::Completion done;
  };
  // Answers the oldest waiting delay request.
  void answerDelay(int milliseconds) {
    ASSERT_FALSE(delays.empty());
    CallbackAwaitable<int>::Completion done = delays.front().done;
    delays.pop_front();
    done.succeed(milliseconds);
  }

  // The kill switch: each call is scripted like the others; `trafficHeld` follows the calls
  // that succeeded.
  QCoro::Task<> holdTraffic(std::string serverName, std::vector<std::string> servers,
                            std::vector<std::string> services) override {
    calls.push_back("holdTraffic");
    holds.push_back({serverName, servers, services});
    co_await next("holdTraffic");
    trafficHeld = true;
  }
  QCoro::Task<> releaseTraffic() override {
    calls.push_back("releaseTraffic");
    co_await next("releaseTraffic");
    trafficHeld = false;
  }
  QCoro::Task<bool> isTrafficHeld() override {
    calls.push_back("isTrafficHeld");
    co_await next("isTrafficHeld");
    co_return trafficHeld;
  }
  struct Hold {
    std::string serverName;
    std::vector<std::string> servers;
    std::vector<std::string> services;
  };
  std::vector<Hold> holds;
  bool trafficHeld = false;

  // A status report with the given state and the counters since the start.
  void emitStatus(const std::string& state, int64_t upload = 0, int64_t download = 0) {
    VlessStatus status = VlessStatus::fromList(
        {"1", "0", "0", std::to_string(upload), std::to_string(download), state});
    callback(status);
  }
  void answerHeld(std::exception_ptr error = nullptr) {
    ASSERT_FALSE(held.empty());
    Completion completion = held.front();
    held.pop_front();
    if (error) {
      completion.fail(error);
    } else {
      completion.succeed(true);
    }
  }
  size_t count(const std::string& method) const {
    return std::count(calls.begin(), calls.end(), method);
  }

  std::map<std::string, std::deque<Step>> script;
  std::vector<std::string> calls;
  std::vector<StartVlessOptions> started;
  std::deque<Completion> held;
  std::deque<DelayRequest> delays;
  std::string coreVersion = "26.3.27";
  VlessStatusCallback callback;

 private:
  CallbackAwaitable<bool> next(const std::string& method) {
    Step step;
    if (!script[method].empty()) {
      step = script[method].front();
      script[method].pop_front();
    }
    return CallbackAwaitable<bool>([this, step](Completion done) {
      if (step.hold) {
        held.push_back(done);
      } else if (step.error) {
        done.fail(step.error);
      } else {
        done.succeed(true);
      }
    });
  }
};

}  // namespace corvane::testing
