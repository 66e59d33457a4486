// The plug-in through a test registrar, the way the application module meets it: method
// calls and status events over the channels, replies handed back on the UI thread.
#include "corvane_plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "channels/event_loop.h"
#include "network.h"
#include "test_support.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// The tunnel mode is not part of these tests: every start of it is refused.
class NoTunnel : public ModeService {
 public:
  // Each tunnel-mode start fails at once. WaitUntilServing supplies the reason, which the tests
  // expect as the START_FAILED message "no tunnel in this test" when proxy_only is absent, not a
  // boolean, or false.
  bool Start(const std::string&) override { return false; }
  void Stop() override {}
  bool IsRunning() const override { return false; }
  bool WaitUntilServing(std::chrono::milliseconds, std::string* reason) override {
    if (reason) *reason = "no tunnel in this test";
    return false;
  }
  // The tests expect this code in the error details of a refused tunnel start.
  std::string StartFailureCode() override { return "TUNNEL_HELPER_UNAVAILABLE"; }
  void GetTrafficStats(int64_t& up, int64_t& down) override { up = down = 0; }
  int GetConnectedServerDelay(const std::string&) override { return -1; }
};

// Gives the test registrar a non-null native window handle for the plug-in to read.
struct TestView : channels::PluginView {
  channels::NativeWindowHandle GetNativeWindow() const override {
    return reinterpret_cast<channels::NativeWindowHandle>(0x1);
  }
};

// One reply as the module hears it.
struct Reply {
  // Set by whichever response callback runs; CallAndWait pumps the loop until it turns true.
  bool done = false;
  std::string kind;  // "ok", "error", "not implemented"
  // Filled only for "ok"; the three fields below only for "error".
  EncodableValue value;
  std::string code;
  std::string message;
  EncodableValue details;
};

// The arrival time lets the tests check that reports are at least 900 ms apart, and that the first
// comes soon after the start reply.
struct Event {
  EncodableList values;
  std::chrono::steady_clock::time_point at;
};

class PluginTest : public ::testing::Test {
 protected:
  // The manager is built first because the plug-in keeps a reference to it. The optional path is
  // the core executable handed to ProxyService.
  void MakePlugin(std::optional<std::filesystem::path> core) {
    manager_ = std::make_unique<V2rayManager>(std::make_unique<ProxyService>(std::move(core)),
                                              std::make_unique<NoTunnel>());
    plugin_ = std::make_unique<CorvanePlugin>(&registrar_, *manager_);
  }
  // The plug-in goes before the manager it refers to. Its destructor waits for its start and stop
  // workers.
  void TearDown() override {
    plugin_.reset();
    manager_.reset();
  }

  // Sends the call without pumping the loop, so the reply stays not done until the loop runs. The
  // shared_ptr keeps the Reply alive for callbacks that fire after Call returns.
  std::shared_ptr<Reply> Call(const std::string& method, const EncodableValue& arguments) {
    auto reply = std::make_shared<Reply>();
    channels::MethodResponse response;
    response.onSuccess = [reply](const EncodableValue& v) {
      *reply = {true, "ok", v, "", "", EncodableValue()};
    };
    // A missing message becomes "", so the table's empty expected message also matches an error
    // that carries none.
    response.onError = [reply](const std::string& code, const std::optional<std::string>& message,
                               const EncodableValue& details) {
      *reply = {true, "error", EncodableValue(), code, message.value_or(""), details};
    };
    response.onNotImplemented = [reply] { reply->done = true, reply->kind = "not implemented"; };
    host_channel_.InvokeMethod(method, arguments, response);
    return reply;
  }
  // Uses EXPECT, not ASSERT, so a timeout names the method and still returns the unfinished reply.
  // The 15 s default exceeds the plug-in's 10 s start timeout, so a slow start is answered before
  // the wait gives up.
  std::shared_ptr<Reply> CallAndWait(const std::string& method, const EncodableValue& arguments,
                                     std::chrono::milliseconds limit = 15s) {
    auto reply = Call(method, arguments);
    EXPECT_TRUE(loop_.RunUntil([&] { return reply->done; }, limit)) << method << " unanswered";
    return reply;
  }
  // The subscription is kept in a member so the stream stays open for the whole test. Every event
  // is stored with the time it arrived.
  void Listen() {
    subscription_ = status_channel_.Listen(
        EncodableValue(),
        {.onEvent =
             [this](const EncodableValue& v) {
               events_.push_back({v.Get<EncodableList>(), std::chrono::steady_clock::now()});
             },
         .onError = nullptr,
         .onDone = nullptr});
  }
  // The count is cumulative and includes the DISCONNECTED event that listening produces.
  bool WaitForEvents(std::size_t count, std::chrono::milliseconds limit = 10s) {
    return loop_.RunUntil([&] { return events_.size() >= count; }, limit);
  }
  // proxy_only true selects proxy mode. When it is absent or not a boolean, tunnel mode is asked
  // for, which NoTunnel refuses.
  static EncodableMap StartArguments(const std::string& config) {
    return {{"remark", "test"}, {"config", config}, {"proxy_only", true}};
  }
  static std::string Text(const EncodableList& event, std::size_t i) {
    return event.at(i).Get<std::string>();
  }
  // Status fields travel as decimal strings; stoll throws if one is not a number.
  static int64_t Number(const EncodableList& event, std::size_t i) {
    return std::stoll(Text(event, i));
  }

  // Members are built in declaration order: the hub needs the loop, and the registrar needs the
  // hub and the view. This member is built first and destroyed last, so it spans the whole test.
  testing::IsolatedGSettings gsettings_;
  channels::EventLoop loop_;
  channels::MessengerHub hub_{loop_};
  TestView view_;
  channels::PluginRegistrar registrar_{hub_.pluginSide(), loop_, &view_};
  channels::MethodChannel host_channel_{hub_.hostSide(), "corvane"};
  channels::EventChannel status_channel_{hub_.hostSide(), "corvane/status"};
  channels::StreamSubscription subscription_;
  std::vector<Event> events_;
  std::unique_ptr<V2rayManager> manager_;
  std::unique_ptr<CorvanePlugin> plugin_;
};

// Six string fields. The tests treat index 0 as a value that never falls, 1 and 2 as per-report
// speeds, 3 and 4 as running totals, and 5 as the state.
const EncodableList kDisconnected = {"0", "0", "0", "0", "0", "DISCONNECTED"};

// fake_mode tells the fake core how to behave ("exit", "serve", "hang", "serve_then_die"). The
// socks inbound gets a port that was free when asked.
std::string FakeConfig(const std::string& mode) {
  return R"({"fake_mode": ")" + mode + R"(", "inbounds": [{"tag": "in_proxy", "port": )" +
         std::to_string(platform::FindFreePort()) + R"(, "protocol": "socks"}]})";
}

TEST_F(PluginTest, EveryMethodAndItsArgumentErrors) {
  MakePlugin(testing::FakeXray());
  // A list where a map is required, used to trigger argument errors.
  const EncodableValue list = EncodableList{"x"};
  struct Case {
    const char* method;
    EncodableValue arguments;
    const char* kind;
    EncodableValue value;
    const char* code;
    const char* message;
  } cases[] = {
      {"requestPermission", EncodableValue(), "ok", true, "", ""},
      {"initializeVless", EncodableMap{}, "ok", false, "", ""},
      {"initializeVless",
       EncodableValue(),
       "error",
       {},
       "INVALID_ARGUMENTS",
       "Invalid arguments for initializeVless"},
      {"startVless", list, "error", {}, "INVALID_ARGUMENTS", "Invalid arguments for startVless"},
      {"startVless",
       EncodableMap{{"remark", "r"}},
       "error",
       {},
       "INVALID_ARGUMENTS",
       "Missing remark or config"},
      {"startVless",
       EncodableMap{{"config", "{}"}},
       "error",
       {},
       "INVALID_ARGUMENTS",
       "Missing remark or config"},
      {"startVless",
       EncodableMap{{"remark", "r"}, {"config", 5}},
       "error",
       {},
       "INVALID_ARGUMENTS",
       "Missing remark or config"},
      // Tunnel mode is asked for (proxy_only absent or not a boolean): not available here.
      {"startVless",
       EncodableMap{{"remark", "r"}, {"config", "{}"}, {"proxy_only", "yes"}},
       "error",
       {},
       "START_FAILED",
       "no tunnel in this test"},
      {"startVless",
       EncodableMap{{"remark", "r"}, {"config", "{\"a\": ]"}, {"proxy_only", true}},
       "error",
       {},
       "START_FAILED",
       "the configuration is not valid JSON"},
      {"getServerDelay",
       EncodableMap{{"config", "{}"}},
       "error",
       {},
       "INVALID_ARGUMENTS",
       "Invalid arguments for getServerDelay"},
      {"getServerDelay",
       list,
       "error",
       {},
       "INVALID_ARGUMENTS",
       "Invalid arguments for getServerDelay"},
      {"getServerDelay", EncodableMap{{"config", "{"}, {"url", "http://127.0.0.1/"}}, "ok",
       int32_t{-1}, "", ""},
      {"getConnectedServerDelay",
       EncodableMap{},
       "error",
       {},
       "INVALID_ARGUMENTS",
       "Invalid arguments for getConnectedServerDelay"},
      {"getConnectedServerDelay", EncodableMap{{"url", "http://127.0.0.1/"}}, "ok", int32_t{-1}, "",
       ""},
      {"getCoreVersion", EncodableValue(), "ok", "9.8.7", "", ""},
      {"stopVless", EncodableValue(), "ok", false, "", ""},
      {"noSuchMethod", EncodableValue(), "not implemented", {}, "", ""},
  };
  // Each case is answered before the next is sent, since CallAndWait pumps until done.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + channels::ToDebugString(c.arguments));
    const auto reply = CallAndWait(c.method, c.arguments);
    EXPECT_EQ(reply->kind, c.kind);
    EXPECT_EQ(reply->value, c.value);
    EXPECT_EQ(reply->code, c.code);
    EXPECT_EQ(reply->message, c.message);
  }
  // A failed start the user can act on (the tunnel helper's refusal) names itself in the
  // details, beside its line; any other failure has none.
  const auto refused = CallAndWait(
      "startVless", EncodableMap{{"remark", "r"}, {"config", "{}"}, {"proxy_only", false}});
  // A refused tunnel start names its code in the details. An invalid JSON config carries null
  // details.
  EXPECT_EQ(refused->code, "START_FAILED");
  EXPECT_EQ(refused->details, EncodableValue("TUNNEL_HELPER_UNAVAILABLE"));
  const auto invalid = CallAndWait(
      "startVless", EncodableMap{{"remark", "r"}, {"config", "{\"a\": ]"}, {"proxy_only", true}});
  EXPECT_EQ(invalid->code, "START_FAILED");
  EXPECT_EQ(invalid->details, EncodableValue());
}

// Listening with nothing running yields one DISCONNECTED event. Pumping 200 ms more shows no
// ticker is sending further reports.
TEST_F(PluginTest, ListeningGivesExactlyOneDisconnectedEvent) {
  MakePlugin(testing::FakeXray());
  Listen();
  ASSERT_TRUE(WaitForEvents(1));
  // A predicate that is never true just runs the loop for the given time.
  loop_.RunUntil([] { return false; }, 200ms);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].values, kDisconnected);
}

TEST_F(PluginTest, AFailedStartIsAnsweredStartFailedAndReportsNothingConnected) {
  MakePlugin(testing::FakeXray());
  Listen();
  ASSERT_TRUE(WaitForEvents(1));
  // In "exit" mode the fake core ends with code 3, and the plug-in reports that in the message.
  const auto reply = CallAndWait("startVless", StartArguments(FakeConfig("exit")));
  EXPECT_EQ(reply->kind, "error");
  EXPECT_EQ(reply->code, "START_FAILED");
  EXPECT_EQ(reply->message, "the core exited at start with code 3");
  // 1200 ms is longer than one report interval, so any CONNECTED report would have arrived by now.
  loop_.RunUntil([] { return false; }, 1200ms);
  EXPECT_EQ(events_.size(), 1u);
  EXPECT_FALSE(manager_->IsServiceRunning());
}

TEST_F(PluginTest, ConnectedReportsComeASecondApartWithSpeedsAsDifferences) {
  const auto state = std::filesystem::temp_directory_path() /
                     ("corvane_plugin_state_" + std::to_string(::getpid()));
  // The fake core's state file starts at 0. The pid in its name keeps parallel test processes
  // apart.
  std::ofstream(state) << 0;
  ::setenv("FAKE_XRAY_STATE", state.c_str(), 1);
  MakePlugin(testing::FakeXray());
  Listen();
  ASSERT_TRUE(WaitForEvents(1));
  const auto reply = CallAndWait("startVless", StartArguments(FakeConfig("serve")));
  const auto replied_at = std::chrono::steady_clock::now();
  ASSERT_EQ(reply->kind, "ok") << reply->message;
  // A proxy-mode start answers false.
  EXPECT_EQ(reply->value, EncodableValue(false));
  // Five events: the first DISCONNECTED plus four reports.
  ASSERT_TRUE(WaitForEvents(5));
  const auto& first = events_[1].values;
  EXPECT_EQ(Text(first, 0), "0");
  EXPECT_EQ(Text(first, 5), "CONNECTED");
  // The first report comes at once, not a tick later.
  EXPECT_LT(events_[1].at - replied_at, 900ms);
  for (std::size_t i = 2; i < events_.size(); ++i) {
    const auto& now = events_[i].values;
    const auto& before = events_[i - 1].values;
    EXPECT_EQ(Text(now, 5), "CONNECTED");
    // Each speed is the difference between consecutive totals. For example, upload totals of 100
    // and then 350 must carry an upload speed of 250.
    EXPECT_EQ(Number(now, 1), Number(now, 3) - Number(before, 3));
    EXPECT_EQ(Number(now, 2), Number(now, 4) - Number(before, 4));
    EXPECT_GE(events_[i].at - events_[i - 1].at, 900ms);
    EXPECT_GE(Number(now, 0), Number(before, 0));
  }
  EXPECT_GT(Number(events_.back().values, 3), Number(first, 3));

  const auto stopped = CallAndWait("stopVless", EncodableValue());
  EXPECT_EQ(stopped->kind, "ok");
  // The stop must produce a final DISCONNECTED within 2 s. The 1500 ms that follow cover more than
  // one tick, showing the ticker has ended.
  ASSERT_TRUE(loop_.RunUntil([&] { return events_.back().values == kDisconnected; }, 2s));
  const std::size_t count = events_.size();
  loop_.RunUntil([] { return false; }, 1500ms);
  EXPECT_EQ(events_.size(), count) << "reports went on after the stop";
  ::unsetenv("FAKE_XRAY_STATE");
  std::filesystem::remove(state);
}

TEST_F(PluginTest, ACoreThatDiesSendsOneDisconnectedAndTheTickerStops) {
  MakePlugin(testing::FakeXray());
  Listen();
  ASSERT_TRUE(WaitForEvents(1));
  // In "serve_then_die" mode the core serves at first and then exits by itself, which the
  // plug-in's 50 ms liveness check detects.
  ASSERT_EQ(CallAndWait("startVless", StartArguments(FakeConfig("serve_then_die")))->kind, "ok");
  ASSERT_TRUE(loop_.RunUntil(
      [&] { return events_.size() > 1 && events_.back().values == kDisconnected; }, 10s));
  loop_.RunUntil([] { return false; }, 1500ms);
  int disconnected = 0;
  for (std::size_t i = 1; i < events_.size(); ++i) {
    if (Text(events_[i].values, 5) == "DISCONNECTED") ++disconnected;
  }
  // Counted from index 1, so the event sent on listening is excluded; the death must give exactly
  // one DISCONNECTED.
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(events_.back().values, kDisconnected);
}

TEST_F(PluginTest, TheUiThreadNeverStallsOnASlowCoreOrAStopDuringAStart) {
  MakePlugin(testing::FakeXray());
  Listen();
  ASSERT_TRUE(WaitForEvents(1));
  struct Case {
    const char* name;
    const char* version_mode;  // how the fake core answers "-version"
    bool stop_during_start;
    const char* start_reply;    // "" when no start is made
    const char* version_reply;  // "" when no version is asked for
  } cases[] = {
      {"a core that never answers -version", "hang", false, "", "Unknown"},
      {"a grandchild that keeps the output pipe open", "grandchild", false, "", "9.8.7"},
      {"stop during a start that never serves", "", true, "error START_FAILED", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("FAKE_XRAY_VERSION", c.version_mode, 1);
    std::shared_ptr<Reply> start, stop, version;
    std::chrono::steady_clock::time_point stop_asked;
    // Holds the maximum until the meter is read, so an unread value could never pass the check.
    auto stall = std::chrono::milliseconds::max();
    {
      // Tracks the longest gap between UI-loop turns while the calls are outstanding; each case
      // must stay under 50 ms.
      testing::StallMeter meter(loop_);
      if (c.stop_during_start) {
        // The core never opens its port: without the stop the start would wait 10 s.
        start = Call("startVless", StartArguments(FakeConfig("hang")));
        // The wait lets the start worker get well into its wait for a port that never opens, so
        // the stop arrives mid-start.
        loop_.RunUntil([] { return false; }, 300ms);
        stop_asked = std::chrono::steady_clock::now();
        stop = Call("stopVless", EncodableValue());
        ASSERT_TRUE(loop_.RunUntil([&] { return start->done && stop->done; }, 5s));
      } else {
        version = Call("getCoreVersion", EncodableValue());
        ASSERT_TRUE(loop_.RunUntil([&] { return version->done; }, 5s));
      }
      stall = meter.longest();
    }
    EXPECT_LT(stall, 50ms);
    if (version) {
      // A core that never answers "-version" yields "Unknown". A grandchild holding the pipe open
      // still yields the version.
      EXPECT_EQ(version->value, EncodableValue(std::string(c.version_reply)));
    }
    if (start) {
      EXPECT_EQ(start->kind + " " + start->code, c.start_reply);
      // The start must end within 1 s of the stop, not after the 10 s start timeout, and no
      // service may be left running.
      EXPECT_EQ(start->message, "the start was cancelled");
      EXPECT_LT(std::chrono::steady_clock::now() - stop_asked, 1s);
      EXPECT_EQ(stop->kind, "ok");
      EXPECT_FALSE(manager_->IsServiceRunning());
    }
    ::unsetenv("FAKE_XRAY_VERSION");
  }
}

TEST_F(PluginTest, QueuedTasksRunOnTheFirstHandOverAndAThrowingOneIsLogged) {
  MakePlugin(testing::FakeXray());
  std::vector<int> ran;
  ::testing::internal::CaptureStderr();
  // Posting from another thread exercises the thread-safe queue. The middle task throws.
  std::thread worker([&] {
    plugin_->PostToUiThread([&] { ran.push_back(1); });
    plugin_->PostToUiThread([] { throw std::runtime_error("task failed"); });
    plugin_->PostToUiThread([&] { ran.push_back(3); });
  });
  worker.join();
  // The log must show one handover that runs all three tasks and a later one that finds the queue
  // empty. The thrown task is logged, and the task after it still runs.
  loop_.RunPending();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  EXPECT_NE(log.find(", executing 3 tasks"), std::string::npos) << log;
  EXPECT_NE(log.find("[Corvane] Exception in UI callback: task failed"), std::string::npos);
  EXPECT_NE(log.find(", executing 0 tasks"), std::string::npos) << log;
}

// End to end through the channel contract: real core, real VLESS server, real HTTP.
TEST_F(PluginTest, ProxyModeCarriesRealTrafficThroughTheChannelContract) {
  testing::LocalHttpServer http;
  testing::VlessServer server;
  ASSERT_TRUE(server.serving());
  MakePlugin(testing::RealXray());
  Listen();
  ASSERT_TRUE(WaitForEvents(1));
  // The socks inbound of the client config listens on this port.
  const uint16_t socks = platform::FindFreePort();
  const auto reply =
      CallAndWait("startVless", StartArguments(testing::ClientConfig(socks, server.port())));
  ASSERT_EQ(reply->kind, "ok") << reply->message;
  // The body must come back through the running core and the VLESS server.
  EXPECT_EQ(testing::FetchThroughSocks(socks, http.port()), "hello from tesmir");
  ASSERT_TRUE(loop_.RunUntil(
      [&] { return events_.size() > 1 && Number(events_.back().values, 4) > 0; }, 10s));
  EXPECT_EQ(Text(events_.back().values, 5), "CONNECTED");
  const auto delay =
      CallAndWait("getConnectedServerDelay",
                  EncodableMap{{"url", "http://127.0.0.1:" + std::to_string(http.port()) + "/"}});
  EXPECT_GE(delay->value.LongValue(), 0);
  EXPECT_EQ(CallAndWait("stopVless", EncodableValue())->kind, "ok");
  // Delivers any event still queued, so the final DISCONNECTED has arrived before it is checked.
  loop_.RunPending();
  EXPECT_EQ(events_.back().values, kDisconnected);
  // After the stop, nothing should still accept connections on the socks port.
  EXPECT_FALSE(platform::CanConnect("127.0.0.1", socks, 200ms));
}

}  // namespace
}  // namespace corvane
