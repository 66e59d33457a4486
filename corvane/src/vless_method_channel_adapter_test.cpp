// The facade and the channel adapter against a scripted native end on real channels.
#include <gtest/gtest.h>

#include <deque>

#include "channels/event_channel.h"
#include "channels/method_channel.h"
#include "corvane/corvane.h"
#include "corvane/method_channel_vless_platform.h"
#include "corvane/platform_exception.h"
#include "corvane/url/errors.h"
#include "corvane_testing/qt_test_loop.h"

namespace corvane {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using testing::finish;

// The fixture includes allowInsecure, an upper-case network and an empty serverName so the start
// test can check what normalisation removes, lower-cases and keeps.
constexpr const char* kConfig = R"({
  "log": {"loglevel": "warning"},
  "inbounds": [{"tag": "socks", "port": 10808, "protocol": "socks", "settings": {"udp": true}}],
  "outbounds": [{"protocol": "vless", "settings": {"vnext": [{"address": "127.0.0.1",
    "port": 443, "users": [{"id": "b831381d-6324-4d53-ad4f-8cda48b30811",
    "encryption": "none"}]}]}, "streamSettings": {"network": "TCP",
    "tlsSettings": {"allowInsecure": true, "serverName": ""}}}]
})";

// The native end of the two channels, answering as a script says.
class ScriptedNativeSide {
 public:
  // The default reply is success; code and message are only sent for an error reply.
  struct Reply {
    enum Kind { success, error, notImplemented } kind = success;
    std::string code;
    std::string message;
  };

  explicit ScriptedNativeSide(channels::BinaryMessenger& messenger)
      : methods_(messenger, "corvane"), events_(messenger, "corvane/status") {
    // Every call is recorded first, then the next scripted reply is taken; with an empty script
    // the call succeeds with the value false.
    methods_.SetMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
          calls.push_back(call);
          Reply reply = replies.empty() ? Reply{} : replies.front();
          if (!replies.empty()) replies.pop_front();
          if (reply.kind == Reply::error) {
            result->Error(reply.code, reply.message);
          } else if (reply.kind == Reply::notImplemented) {
            result->NotImplemented();
          } else {
            // Start and stop ignore this value, and isTrafficHeld would read it as false.
            result->Success(false);
          }
        });
    // Listening stores the sink and at once sends one six-text DISCONNECTED status, so every
    // initialize produces one status before any event a test sends itself.
    events_.SetStreamHandler(std::make_unique<channels::StreamHandlerFunctions>(
        [this](const EncodableValue&, std::unique_ptr<channels::EventSink> events) {
          streamLog.push_back("listen");
          sink = std::move(events);
          sink->Success(EncodableList{"0", "0", "0", "0", "0", "DISCONNECTED"});
          return std::unique_ptr<channels::StreamHandlerError>();
        },
        [this](const EncodableValue&) {
          streamLog.push_back("cancel");
          sink.reset();
          return std::unique_ptr<channels::StreamHandlerError>();
        }));
  }

  std::vector<channels::MethodCall> calls;
  std::deque<Reply> replies;
  std::vector<std::string> streamLog;
  std::unique_ptr<channels::EventSink> sink;

 private:
  channels::MethodChannel methods_;
  channels::EventChannel events_;
};

// Members are built in declaration order: the runner comes before the hub that uses it, and the
// hub comes before both ends that take its messengers.
class AdapterTest : public ::testing::Test {
 protected:
  AdapterTest() { testing::ensureApplication(); }

  // The facade gets the fixture's platform explicitly, so no shared instance is needed. `heard`
  // must outlive the facade because the callback captures it by reference.
  std::unique_ptr<Corvane> makeFacade(std::vector<VlessStatus>& heard) {
    return std::make_unique<Corvane>([&heard](const VlessStatus& s) { heard.push_back(s); },
                                     platform);
  }

  testing::QtTestTaskRunner runner;
  channels::MessengerHub hub{runner};
  ScriptedNativeSide native{hub.pluginSide()};
  std::shared_ptr<MethodChannelVlessPlatform> platform =
      std::make_shared<MethodChannelVlessPlatform>(hub.hostSide());
};

TEST_F(AdapterTest, InitializeSubscribesAndSendsTheFourFixedEntries) {
  std::vector<VlessStatus> heard;
  auto facade = makeFacade(heard);
  // finish drives the task to completion; an empty error text means it succeeded.
  ASSERT_EQ(finish(facade->initializeVless()).errorText(), "");

  ASSERT_EQ(native.calls.size(), 1u);
  EXPECT_EQ(native.calls[0].method, "initializeVless");
  EXPECT_EQ(native.calls[0].arguments, EncodableValue(EncodableMap{
                                           {"notificationIconResourceType", "drawable"},
                                           {"notificationIconResourceName", "ic_stat_vpn"},
                                           {"providerBundleIdentifier", "ir.tesmir.tesmir_vpn"},
                                           {"groupIdentifier", "group.ir.tesmir.tesmir_vpn"},
                                       }));
  // Subscribing makes the native side report once that nothing runs.
  ASSERT_TRUE(testing::runUntil([&] { return !heard.empty(); }));
  // The one status heard here comes from the listen handler's immediate DISCONNECTED report.
  EXPECT_EQ(heard[0].stateKind, VlessConnectionState::disconnected);
  EXPECT_EQ(native.streamLog, std::vector<std::string>{"listen"});
}

TEST_F(AdapterTest, EventsOfEveryFormReachTheCallbackAndMalformedOnesAreDropped) {
  std::vector<VlessStatus> heard;
  auto facade = makeFacade(heard);
  ASSERT_EQ(finish(facade->initializeVless()).errorText(), "");
  ASSERT_TRUE(testing::runUntil([&] { return heard.size() == 1; }));

  native.sink->Success(EncodableList{"12", "1024", "2048", "50000", "90000", "CONNECTED"});
  // A bare text is neither a list nor a map, so it is dropped with a log entry and never heard.
  native.sink->Success("CONNECTED");       // malformed: dropped
  native.sink->Error("STREAM", "hiccup");  // logged; the subscription goes on
  // A list of numbers: 13 and 1 fill duration and uploadSpeed, and 2.5 comes out as downloadSpeed
  // 2, as asserted below. With no sixth entry the state stays "DISCONNECTED".
  native.sink->Success(EncodableList{int32_t{13}, int64_t{1}, 2.5});
  // A map with named fields: "status" gives the state and "upload_speed" the upload speed, even
  // when the value is text.
  native.sink->Success(EncodableMap{{"status", "connecting"}, {"upload_speed", "7"}});
  ASSERT_TRUE(testing::runUntil([&] { return heard.size() == 4; }));
  // Waiting a little longer after the fourth status shows that the dropped payloads do not arrive
  // late as a fifth one.
  testing::runFor(std::chrono::milliseconds(50));
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[1].toString(),
            "VlessStatus(duration: 12, uploadSpeed: 1024, downloadSpeed: 2048, upload: 50000, "
            "download: 90000, state: CONNECTED)");
  EXPECT_EQ(heard[2].duration, 13);
  EXPECT_EQ(heard[2].downloadSpeed, 2);
  EXPECT_EQ(heard[2].state, "DISCONNECTED");
  EXPECT_EQ(heard[3].stateKind, VlessConnectionState::connecting);
  EXPECT_EQ(heard[3].uploadSpeed, 7);
}

// Both facades share one platform, so the second initialize replaces the first facade's
// subscription.
TEST_F(AdapterTest, ASecondInitializeCancelsTheFirstSubscription) {
  std::vector<VlessStatus> first, second;
  auto facadeA = makeFacade(first);
  auto facadeB = makeFacade(second);
  ASSERT_EQ(finish(facadeA->initializeVless()).errorText(), "");
  ASSERT_EQ(finish(facadeB->initializeVless()).errorText(), "");
  EXPECT_EQ(native.streamLog, (std::vector<std::string>{"listen", "cancel", "listen"}));

  // The sink now belongs to the second listen; the first was reset on cancel.
  native.sink->Success(EncodableList{"1", "0", "0", "0", "0", "CONNECTED"});
  ASSERT_TRUE(testing::runUntil([&] { return second.size() == 2; }));
  testing::runFor(std::chrono::milliseconds(50));
  // Each event is delivered once, to the newest callback only.
  EXPECT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].stateKind, VlessConnectionState::connected);
  // The first callback heard only its own DISCONNECTED report from before it was replaced.
  for (const VlessStatus& status : first) {
    EXPECT_NE(status.stateKind, VlessConnectionState::connected);
  }
}

TEST_F(AdapterTest, StartSendsTheCleanedCompactConfigurationForTheTunnelMode) {
  std::vector<VlessStatus> heard;
  auto facade = makeFacade(heard);
  ASSERT_EQ(finish(facade->startVless(kConfig, "My server")).errorText(), "");
  ASSERT_EQ(native.calls.size(), 1u);
  const auto& call = native.calls[0];
  EXPECT_EQ(call.method, "startVless");
  // The expected text is computed the same way, so this test checks what was sent rather than the
  // normaliser's exact output.
  const std::string normalized = Corvane::_normalizeConfigString(kConfig);
  EXPECT_EQ(call.arguments, EncodableValue(EncodableMap{
                                {"remark", "My server"},
                                {"config", normalized},
                                {"blocked_apps", EncodableValue()},
                                {"bypass_subnets", EncodableValue()},
                                {"proxy_only", false},
                                {"notificationDisconnectButtonName", "DISCONNECT"},
                            }));
  // Compact, cleaned: no indentation, no way to switch certificate checks off, network
  // lower-cased, empty texts kept in order of the original keys.
  EXPECT_EQ(normalized.find('\n'), std::string::npos);
  EXPECT_EQ(normalized.find("allowInsecure"), std::string::npos);
  EXPECT_NE(normalized.find(R"("network":"tcp")"), std::string::npos);
  // The key order of the input survives: "log" still comes before "inbounds".
  EXPECT_LT(normalized.find("\"log\""), normalized.find("\"inbounds\""));
}

TEST_F(AdapterTest, AnInvalidConfigurationIsRefusedBeforeAnythingIsSent) {
  std::vector<VlessStatus> heard;
  auto facade = makeFacade(heard);
  // Empty text, a JSON array, an object with only empty inbounds, and text that is not JSON; each
  // must be refused by the validator.
  const char* invalid[] = {"", "[1, 2]", "{\"inbounds\": []}", "not json"};
  for (const char* config : invalid) {
    auto outcome = finish(facade->startVless(config, "r"));
    ASSERT_TRUE(outcome.error) << config;
    // rfind with position 0 only matches at the start, so this checks that the error text begins
    // with "Invalid argument".
    EXPECT_EQ(outcome.errorText().rfind("Invalid argument", 0), 0u) << outcome.errorText();
  }
  // The short wait gives any late send time to show up before the call list is checked.
  testing::runFor(std::chrono::milliseconds(20));
  EXPECT_TRUE(native.calls.empty());
}

TEST_F(AdapterTest, ErrorRepliesBecomePlatformErrors) {
  std::vector<VlessStatus> heard;
  auto facade = makeFacade(heard);
  struct Case {
    ScriptedNativeSide::Reply reply;
    std::string text;
  };
  // An empty error message leaves an empty part between the commas; a missing handler names the
  // method and the channel.
  const Case cases[] = {
      {{ScriptedNativeSide::Reply::error, "START_FAILED", "the core exited with code 23"},
       "PlatformException(START_FAILED, the core exited with code 23, null, null)"},
      {{ScriptedNativeSide::Reply::error, "INVALID_ARGUMENTS", ""},
       "PlatformException(INVALID_ARGUMENTS, , null, null)"},
      {{ScriptedNativeSide::Reply::notImplemented, "", ""},
       "MissingPluginException(No implementation found for method startVless on channel "
       "corvane)"},
  };
  for (const Case& c : cases) {
    // One reply is queued per call, so each start gets the reply for its own case.
    native.replies.push_back(c.reply);
    auto outcome = finish(facade->startVless(kConfig, "r"));
    EXPECT_EQ(outcome.errorText(), c.text);
  }
  native.replies.push_back({ScriptedNativeSide::Reply::error, "STOP", "no"});
  EXPECT_EQ(finish(facade->stopVless()).errorText(), "PlatformException(STOP, no, null, null)");
  EXPECT_EQ(native.calls.back().method, "stopVless");
  // stopVless sends null arguments, not an empty map.
  EXPECT_TRUE(native.calls.back().arguments.IsNull());
}

TEST(PlatformExceptionTest, DisplayTextNamesEveryPart) {
  EXPECT_STREQ(PlatformException("C", std::nullopt).what(),
               "PlatformException(C, null, null, null)");
  EXPECT_STREQ(PlatformException("C", "m", EncodableValue("d"), "trace").what(),
               "PlatformException(C, m, d, trace)");
  EXPECT_STREQ(PlatformException("C", "m", EncodableValue(int32_t{4})).what(),
               "PlatformException(C, m, 4, null)");
}

TEST(VlessPlatformTest, WithoutAPlatformTheFacadeCannotBeMade) {
  // Clearing the shared platform makes the default constructor call instance(), which throws.
  // AdapterTest cases pass their platform explicitly and do not depend on the shared one.
  VlessPlatform::setInstance(nullptr);
  EXPECT_THROW(Corvane([](const VlessStatus&) {}), url::StateError);
}

TEST_F(AdapterTest, DestroyingThePlatformCancelsTheSubscription) {
  std::vector<VlessStatus> heard;
  auto facade = makeFacade(heard);
  ASSERT_EQ(finish(facade->initializeVless()).errorText(), "");
  ASSERT_TRUE(testing::runUntil([&] { return heard.size() == 1; }));
  // The facade holds a copy of the platform pointer, so it is released first; resetting the
  // fixture's copy then destroys the adapter, and the native end sees "cancel".
  facade.reset();
  platform.reset();
  ASSERT_TRUE(testing::runUntil([&] { return native.streamLog.size() == 2; }));
  EXPECT_EQ(native.streamLog.back(), "cancel");
}

}  // namespace
}  // namespace corvane
