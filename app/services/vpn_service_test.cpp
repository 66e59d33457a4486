// The connection controller against a scripted platform: replies, errors and status events in
// any order.
#include "services/vpn_service.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <deque>
#include <limits>

#include "backend/app_error.h"
#include "corvane/platform_exception.h"
#include "corvane_testing/qt_test_loop.h"
#include "corvane_testing/scripted_vless_platform.h"
#include "services/user_messages.h"

namespace tesmir {
namespace {

using corvane::testing::finish;
using corvane::testing::ScriptedPlatform;
using corvane::testing::start;
using State = VpnConnectionState;

// The id sits in every link that vlessLink builds. Tests look for it in the configuration handed
// to the core, and make sure the status line never repeats it after a bad import.
constexpr const char* kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

QString vlessLink(const QString& remark, const QString& address = QStringLiteral("127.0.0.1"),
                  int port = 443) {
  // Filling the remark last matters. A percent-encoded remark such as %F0%9F%98%80 contains "%9",
  // which a later arg call would take as a placeholder. With nothing filled after it, the sequence
  // survives.
  return QStringLiteral("vless://%1@%2:%3?encryption=none&type=tcp#%4")
      .arg(QString::fromLatin1(kUuid), address)
      .arg(port)
      .arg(remark);
}

// It adds nothing but a defaulted constructor. Tests that build a second instance still reach the
// one platform the fixture installed, so call counts add up across both services.
class TestableVpnService : public VpnService {
 public:
  TestableVpnService() = default;
};

// It records every call and answers get-or-create from two public fields the tests set: error,
// when set, is thrown; otherwise a copy of response is returned.
class ScriptedRepository : public VpnProvisionRepository {
 public:
  // The request is recorded before the error check, so a call that throws still shows up in
  // requests.
  QCoro::Task<Json> getOrCreateDevice(std::string deviceId, std::string deviceName,
                                      std::string subscriptionId) override {
    requests.push_back({"get_or_create", deviceId, deviceName, subscriptionId});
    // The error stays set after throwing, so every later call fails the same way until a test
    // replaces it.
    if (error) std::rethrow_exception(error);
    Json answer = response;  // QCoro moves from an lvalue given to co_return
    co_return answer;
  }
  // Revocation ignores both response and error and always answers ok. deviceName is recorded empty
  // because this call has none.
  QCoro::Task<Json> revokeDevice(std::string deviceId, std::string subscriptionId) override {
    requests.push_back({"revoke", deviceId, "", subscriptionId});
    co_return Json{{"ok", true}};
  }
  // There is one entry per call, in call order; action is "get_or_create" or "revoke".
  struct Request {
    std::string action, deviceId, deviceName, subscriptionId;
  };
  std::vector<Request> requests;
  // This is the reply of each successful get-or-create; tests swap it between calls to script
  // malformed answers.
  Json response;
  std::exception_ptr error;
};

// {"ok": true, "config": {"uri": uri}}
Json answerWithUri(const std::string& uri) {
  // The uri is stored untouched, whitespace included, so the provisioning test can check that the
  // service trims it and refuses a blank one.
  Json config = Json::object();
  config["uri"] = uri;
  Json answer = Json::object();
  answer["ok"] = true;
  answer["config"] = config;
  return answer;
}

// Callers of the service see such an error as text like "PlatformException(STOP, busy, null,
// null)": the code and the message, then two nulls when nothing more was given.
std::exception_ptr platformError(const std::string& code, const std::string& message) {
  return std::make_exception_ptr(corvane::PlatformException(code, message));
}

// Members are initialised before the constructor body runs, so the service already exists when the
// platform is installed. The destructor body uninstalls it before the service member is destroyed.
class VpnServiceTest : public ::testing::Test {
 protected:
  VpnServiceTest() {
    corvane::testing::ensureApplication();
    corvane::VlessPlatform::setInstance(platform);
  }
  // Clearing the instance keeps later tests, including those outside this fixture, from reaching a
  // platform whose queued replies and recorded calls belong to this test.
  ~VpnServiceTest() override { corvane::VlessPlatform::setInstance(nullptr); }

  // A failed ASSERT inside this void helper returns from the helper only; the calling test carries
  // on after it.
  void importLink(const QString& link) {
    ASSERT_EQ(finish(service.importConfig(link)).errorText(), "");
  }
  // The import always comes first, so the given link replaces whatever configuration the service
  // held before the connect.
  void connectWith(const QString& link) {
    importLink(link);
    ASSERT_EQ(finish(service.connect()).errorText(), "");
    ASSERT_EQ(service.connectionState(), State::connected);
  }
  // Folding a missing message into the "<absent>" marker lets one string comparison cover both the
  // absent and the present case, as the status-event table relies on.
  QString error() const { return service.errorMessage().value_or(QStringLiteral("<absent>")); }

  // It is declared before service, so it is built first.
  std::shared_ptr<ScriptedPlatform> platform = std::make_shared<ScriptedPlatform>();
  TestableVpnService service;
};

// The empty platform->calls shows the missing configuration is caught before the bridge is even
// initialised. The caller gets the message behind a "Bad state: " prefix, while the status line
// holds it bare.
TEST_F(VpnServiceTest, ConnectWithoutAConfigurationFails) {
  auto outcome = finish(service.connect());
  EXPECT_EQ(outcome.errorText(), "Bad state: ابتدا یک کانفیگ VLESS دریافت یا Import کنید.");
  EXPECT_EQ(service.connectionState(), State::error);
  EXPECT_EQ(error(), QStringLiteral("ابتدا یک کانفیگ VLESS دریافت یا Import کنید."));
  EXPECT_TRUE(platform->calls.empty());
}

// Every kind of configuration the link library reads is pasted, named and started with the
// outbound of its own protocol, in the mode chosen last.
TEST_F(VpnServiceTest, EveryLinkKindAndAJsonDocumentImportAndStartInTheChosenMode) {
  // text is what the user pastes, remark is the name the service should show, and protocol is the
  // outbound protocol expected in the JSON sent to the core.
  struct Case {
    QString text;
    QString remark;
    std::string protocol;
  };
  // An hy2 link is expected as the "hysteria" protocol and an ss link as "shadowsocks". The last
  // entry is a whole JSON document, whose remark and outbound come from its own fields.
  const Case cases[] = {
      {QStringLiteral("vmess://eyJwcyI6InYiLCJhZGQiOiJtLmV4YW1wbGUiLCJwb3J0Ijo0NDMsImlkIjoiYjgzMTM4"
                      "MWQtNjMyNC00ZDUzLWFkNGYtOGNkYTQ4YjMwODExIiwibmV0IjoidGNwIn0="),
       QStringLiteral("v"), "vmess"},
      {QStringLiteral("trojan://pw@t.example:443?security=tls&sni=t.example#Trojan"),
       QStringLiteral("Trojan"), "trojan"},
      {QStringLiteral("ss://YWVzLTI1Ni1nY206cHc=@s.example:8388#SS"), QStringLiteral("SS"),
       "shadowsocks"},
      {QStringLiteral("socks://dTpw@k.example:1080#Socks"), QStringLiteral("Socks"), "socks"},
      {QStringLiteral("hy2://auth@y.example:443?sni=y.example#Hy"), QStringLiteral("Hy"),
       "hysteria"},
      {QStringLiteral(R"({"remarks":"Doc","outbounds":[{"protocol":"trojan","settings":)"
                      R"({"servers":[{"address":"d.example","port":443,"password":"pw"}]}}]})"),
       QStringLiteral("Doc"), "trojan"},
  };
  // In each round the mode is set before any import, and the proxyOnly check shows it applies to
  // every start that follows.
  for (const ConnectionMode mode : {ConnectionMode::tunnel, ConnectionMode::systemProxy}) {
    service.setConnectionMode(mode);
    // Each case disconnects at its end. A connect while still connected would start nothing, and
    // started.back() would then belong to the previous case.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text.toStdString());
      ASSERT_EQ(finish(service.importConfig(c.text)).errorText(), "");
      EXPECT_EQ(service.activeRemark().value_or(QString()), c.remark);
      ASSERT_EQ(finish(service.connect()).errorText(), "");
      ASSERT_FALSE(platform->started.empty());
      const auto& options = platform->started.back();
      // proxyOnly is true only in systemProxy mode; tunnel mode sends false.
      EXPECT_EQ(options.proxyOnly, mode == ConnectionMode::systemProxy);
      // The search string has no spaces around the colon. That holds because the configuration is
      // serialised compactly, which the ConnectInitialises test checks.
      EXPECT_NE(options.config.find("\"protocol\":\"" + c.protocol + "\""), std::string::npos)
          << options.config;
      ASSERT_EQ(finish(service.disconnect()).errorText(), "");
    }
  }
}

// Several connects follow the first one here, but initializeVless is counted once at the end: the
// bridge is initialised a single time per service.
TEST_F(VpnServiceTest, ConnectInitialisesOnceStartsTheCoreAndNotifiesOnlyOnChange) {
  std::vector<State> seen;
  int errorNotifications = 0;
  // The state is recorded each time the signal fires, so the expected list shows both the order of
  // changes and that no change is announced twice.
  QObject::connect(&service, &VpnService::connectionStateChanged,
                   [&] { seen.push_back(service.connectionState()); });
  QObject::connect(&service, &VpnService::errorMessageChanged, [&] { ++errorNotifications; });
  connectWith(vlessLink(QStringLiteral("Frankfurt")));
  // The first connect initialises the bridge (initializing, then disconnected) before it starts
  // the core (connecting, then connected).
  EXPECT_EQ(seen, (std::vector<State>{State::initializing, State::disconnected, State::connecting,
                                      State::connected}));
  ASSERT_EQ(platform->started.size(), 1u);
  const auto& options = platform->started[0];
  EXPECT_EQ(options.remark, "Frankfurt");
  EXPECT_FALSE(options.proxyOnly);
  EXPECT_EQ(options.config.find('\n'), std::string::npos);  // compact
  EXPECT_NE(options.config.find(kUuid), std::string::npos);
  EXPECT_FALSE(service.errorMessage().has_value());

  // The core's periodic reports change nothing and notify nobody.
  const size_t before = seen.size();
  platform->emitStatus("CONNECTED");
  platform->emitStatus("CONNECTED");
  EXPECT_EQ(seen.size(), before);
  EXPECT_EQ(errorNotifications, 0);  // it never held a message

  // Connecting again while connected (or connecting) does not start the core again.
  EXPECT_EQ(finish(service.connect()).errorText(), "");
  // Scripted replies are keyed by method name. The disconnect's stopVless call below is
  // unaffected, and only the next startVless stays pending until answerHeld.
  platform->script["startVless"].push_back({.hold = true, .error = nullptr});
  ASSERT_EQ(finish(service.disconnect()).errorText(), "");
  // start hands back a handle while the connect waits on the held reply, which is why the state
  // already reads connecting.
  auto pending = start(service.connect());
  EXPECT_EQ(service.connectionState(), State::connecting);
  // This connect finishes with no error while the first is still held, and sends no start of its
  // own. startVless counts two: one per real start.
  EXPECT_EQ(finish(service.connect()).errorText(), "");
  platform->answerHeld();
  // The ASSERT stops the test if runUntil reports that the pending connect never finished.
  ASSERT_TRUE(corvane::testing::runUntil([&] { return pending->finished; }));
  EXPECT_EQ(platform->count("startVless"), 2u);
  EXPECT_EQ(platform->count("initializeVless"), 1u);
  EXPECT_EQ(service.connectionState(), State::connected);
}

// The core gets a remark of at most 55 characters, while the screen keeps the whole one. An empty
// remark becomes "Connected" for the core and host:port on screen.
TEST_F(VpnServiceTest, RemarksAreShortenedForTheCoreAndNamedForTheScreen) {
  struct Case {
    QString remark;
    std::string forCore;
    QString shown;
  };
  // At exactly 55 characters, the limit, the remark passes through whole.
  const QString s55(55, QLatin1Char('a'));
  // 56 characters (52 b plus cdef) is one over the limit. It is cut to the first 52 plus "...",
  // which gives 55 again.
  const QString s56 = QString(52, QLatin1Char('b')) + QStringLiteral("cdef");
  // 51 c, then an emoji taking two UTF-16 units, then xyz makes 56 units. A cut at 52 would keep
  // only the first half of the emoji's pair, so the cut falls back to 51 units plus "...".
  const QString emoji = QString(51, QLatin1Char('c')) + QString::fromUtf8("\xF0\x9F\x98\x80xyz");
  const Case cases[] = {
      {s55, s55.toStdString(), s55},
      {s56, std::string(52, 'b') + "...", s56},
      {QString(), "Connected", QStringLiteral("127.0.0.1:8443")},
      // A cut never leaves half of a surrogate pair behind.
      {emoji, std::string(51, 'c') + "...", emoji},
  };
  for (const Case& c : cases) {
    // started is cleared so that started[0] is always this case's start.
    platform->started.clear();
    // Disconnecting first makes the connect below start the core again. On the first pass nothing
    // runs, and the disconnect succeeds without stopping anything.
    ASSERT_EQ(finish(service.disconnect()).errorText(), "");
    importLink(vlessLink(QString::fromUtf8(QUrl::toPercentEncoding(c.remark)),
                         QStringLiteral("127.0.0.1"), 8443));
    EXPECT_EQ(service.activeRemark().value_or(QString()), c.shown);
    ASSERT_EQ(finish(service.connect()).errorText(), "");
    ASSERT_EQ(platform->started.size(), 1u);
    EXPECT_EQ(platform->started[0].remark, c.forCore);
  }
}

TEST_F(VpnServiceTest, AFailedStartShowsTheReasonWithoutSecretsAndKeepsTheConfiguration) {
  importLink(vlessLink(QStringLiteral("x")));
  // The reason carries a full link with the test id, a password and a token, to show that none of
  // it reaches the status line.
  const std::string reason =
      std::string("core exited: vless://") + kUuid + "@10.0.0.1:443 password: hunter2 token=abc";
  platform->script["startVless"].push_back(
      {.hold = false, .error = platformError("START_FAILED", reason)});
  auto outcome = finish(service.connect());
  // rfind with position 0 can match only at the start. This checks that the caller's text begins
  // with the code and the first words of the reason; the rest of that text is not checked here.
  EXPECT_EQ(outcome.errorText().rfind("PlatformException(START_FAILED, core exited", 0), 0u);
  EXPECT_EQ(service.connectionState(), State::error);
  // The status line reads the user's message; the reply's text, secrets and all, is not shown.
  EXPECT_EQ(error(), QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد."));
  // The configuration survives a failed start, so a retry needs no new import.
  EXPECT_TRUE(service.hasConfig());
  // The user can retry.
  EXPECT_EQ(finish(service.connect()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::connected);
}

TEST_F(VpnServiceTest, AFailedInitialisationIsRetriedByTheNextConnect) {
  importLink(vlessLink(QStringLiteral("x")));
  // Only the error is given. Initialisation fails with an exception whose text names the method
  // and the channel.
  platform->script["initializeVless"].push_back(
      {.error =
           std::make_exception_ptr(corvane::MissingPluginException("initializeVless", "corvane"))});
  auto outcome = finish(service.connect());
  EXPECT_EQ(outcome.errorText(),
            "MissingPluginException(No implementation found for method initializeVless on "
            "channel corvane)");
  EXPECT_EQ(service.connectionState(), State::error);
  // A failed initialisation stops the connect before any start is sent.
  EXPECT_EQ(platform->count("startVless"), 0u);
  // No core was kept: disconnect has nothing to stop.
  EXPECT_EQ(finish(service.disconnect()).errorText(), "");
  EXPECT_EQ(platform->count("stopVless"), 0u);
  // The failure is not remembered: the next connect asks the bridge again, so initializeVless
  // counts two and the core starts.
  EXPECT_EQ(finish(service.connect()).errorText(), "");
  EXPECT_EQ(platform->count("initializeVless"), 2u);
  EXPECT_EQ(service.connectionState(), State::connected);
}

TEST_F(VpnServiceTest, DisconnectStopsTheCoreAndPublishesAFailedStop) {
  EXPECT_EQ(finish(service.disconnect()).errorText(), "");  // no core: nothing to stop
  // A fresh service with nothing to stop still ends a disconnect in the disconnected state.
  EXPECT_EQ(service.connectionState(), State::disconnected);
  connectWith(vlessLink(QStringLiteral("x")));

  // Holding the stop keeps the service in disconnecting long enough to feed it a status report.
  platform->script["stopVless"].push_back({.hold = true, .error = nullptr});
  auto stopping = start(service.disconnect());
  EXPECT_EQ(service.connectionState(), State::disconnecting);
  platform->emitStatus("CONNECTED");  // a late periodic report cannot undo the stop
  EXPECT_EQ(service.connectionState(), State::disconnecting);
  platform->answerHeld();
  ASSERT_TRUE(corvane::testing::runUntil([&] { return stopping->finished; }));
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_EQ(finish(service.disconnect()).errorText(), "");
  EXPECT_EQ(platform->count("stopVless"), 1u);  // already disconnected: not sent again

  ASSERT_EQ(finish(service.connect()).errorText(), "");
  platform->script["stopVless"].push_back({.hold = false, .error = platformError("STOP", "busy")});
  // A failed stop is returned to the caller as the platform's text. It also moves the state to
  // error, with the core-error message on the status line.
  EXPECT_EQ(finish(service.disconnect()).errorText(), "PlatformException(STOP, busy, null, null)");
  EXPECT_EQ(service.connectionState(), State::error);
  EXPECT_EQ(error(), QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد."));
}

// In the first round the stop replies at once, so disconnect finishes as disconnected before the
// start has answered. The start's later success must not bring the state back to connected.
TEST_F(VpnServiceTest, AStopDuringAStartWinsOverTheStartsReply) {
  importLink(vlessLink(QStringLiteral("x")));
  platform->script["startVless"].push_back({.hold = true, .error = nullptr});
  auto connecting = start(service.connect());
  // Waiting until the start is held makes sure the platform has the call before the disconnect, so
  // the two truly overlap.
  ASSERT_TRUE(corvane::testing::runUntil([&] { return platform->held.size() == 1; }));
  EXPECT_EQ(finish(service.disconnect()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::disconnected);
  platform->answerHeld();  // the start finishes after the stop
  ASSERT_TRUE(corvane::testing::runUntil([&] { return connecting->finished; }));
  EXPECT_EQ(service.connectionState(), State::disconnected);

  // A start that the stop cut short fails for its caller, but shows no error.
  platform->script["startVless"].push_back({.hold = true, .error = nullptr});
  platform->script["stopVless"].push_back({.hold = true, .error = nullptr});
  auto again = start(service.connect());
  ASSERT_TRUE(corvane::testing::runUntil([&] { return platform->held.size() == 1; }));
  auto stopping = start(service.disconnect());
  EXPECT_EQ(service.connectionState(), State::disconnecting);
  // The start fails while the stop is still pending. Its caller gets the platform's error, but the
  // state stays disconnecting and no message appears.
  platform->answerHeld(platformError("START_FAILED", "stopped"));
  ASSERT_TRUE(corvane::testing::runUntil([&] { return again->finished; }));
  EXPECT_EQ(again->errorText(), "PlatformException(START_FAILED, stopped, null, null)");
  EXPECT_EQ(service.connectionState(), State::disconnecting);
  platform->answerHeld();
  ASSERT_TRUE(corvane::testing::runUntil([&] { return stopping->finished; }));
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_FALSE(service.errorMessage().has_value());
}

// The failing round runs first and leaves the state at error; the good round then connects from
// error.
TEST_F(VpnServiceTest, AStartsReplyDecidesEvenWhenADisconnectedReportArrivesFirst) {
  importLink(vlessLink(QStringLiteral("x")));
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "failed start" : "good start");
    platform->script["startVless"].push_back({.hold = true, .error = nullptr});
    auto connecting = start(service.connect());
    ASSERT_TRUE(corvane::testing::runUntil([&] { return platform->held.size() == 1; }));
    // The bridge's first report, or one left over from an earlier core.
    platform->emitStatus("DISCONNECTED");
    // A DISCONNECTED report while connecting leaves the state alone; only the start's reply
    // settles it.
    EXPECT_EQ(service.connectionState(), State::connecting);
    platform->answerHeld(fails ? platformError("START_FAILED", "core exited") : nullptr);
    ASSERT_TRUE(corvane::testing::runUntil([&] { return connecting->finished; }));
    if (fails) {
      EXPECT_EQ(connecting->errorText(),
                "PlatformException(START_FAILED, core exited, null, null)");
      EXPECT_EQ(service.connectionState(), State::error);
      EXPECT_EQ(error(), QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد."));
    } else {
      EXPECT_EQ(connecting->errorText(), "");
      EXPECT_EQ(service.connectionState(), State::connected);
    }
  }
  // Neither the early report nor the failed start leads to a stop of the core.
  EXPECT_EQ(platform->count("stopVless"), 0u);
}

TEST_F(VpnServiceTest, ConnectWhileInitialisingWaitsForTheBridgeAndStartsOnce) {
  importLink(vlessLink(QStringLiteral("x")));
  platform->script["initializeVless"].push_back({.hold = true, .error = nullptr});
  // The first connect holds initialisation. The second connect and the direct initialize wait on
  // it rather than asking the bridge again.
  auto first = start(service.connect());
  ASSERT_EQ(service.connectionState(), State::initializing);
  auto second = start(service.connect());
  auto initialised = start(service.initialize());
  EXPECT_FALSE(second->finished);
  EXPECT_FALSE(initialised->finished);
  // Nothing is started while initialisation is pending.
  EXPECT_EQ(platform->count("startVless"), 0u);
  platform->answerHeld();
  ASSERT_TRUE(corvane::testing::runUntil(
      [&] { return first->finished && second->finished && initialised->finished; }));
  // Concatenating the three texts checks in one comparison that all three are empty.
  EXPECT_EQ(first->errorText() + second->errorText() + initialised->errorText(), "");
  EXPECT_EQ(platform->count("initializeVless"), 1u);
  EXPECT_EQ(platform->count("startVless"), 1u);
  EXPECT_EQ(service.connectionState(), State::connected);

  // A failed initialisation fails every waiting connect, and none starts the core.
  TestableVpnService other;
  ASSERT_EQ(finish(other.importConfig(vlessLink(QStringLiteral("y")))).errorText(), "");
  platform->script["initializeVless"].push_back({.hold = true, .error = nullptr});
  auto a = start(other.connect());
  auto b = start(other.connect());
  platform->answerHeld(platformError("INIT", "no plug-in"));
  ASSERT_TRUE(corvane::testing::runUntil([&] { return a->finished && b->finished; }));
  // The connect that began initialisation gets the platform's own error. The one that waited gets
  // a Bad state error of its own, not a copy of the platform's text.
  EXPECT_EQ(a->errorText(), "PlatformException(INIT, no plug-in, null, null)");
  EXPECT_EQ(b->errorText(), "Bad state: سرویس VLESS آماده نشده است.");
  EXPECT_EQ(platform->count("startVless"), 1u);
  EXPECT_EQ(other.connectionState(), State::error);
}

TEST_F(VpnServiceTest, ACoreThatEndsByItselfIsStoppedThenBroughtBackWithGrowingWaits) {
  using namespace std::chrono_literals;
  connectWith(vlessLink(QStringLiteral("x")));
  // The stop of the dead connection is held, to show the reconnect waits for it.
  platform->script["stopVless"].push_back({.hold = true, .error = nullptr});
  platform->emitStatus("DISCONNECTED");  // the core died
  EXPECT_EQ(service.connectionState(), State::reconnecting);
  EXPECT_EQ(service.reconnectReason(), VpnReconnectReason::coreEnded);
  // A core that ended by itself is not an error: reconnecting shows no message.
  EXPECT_FALSE(service.errorMessage().has_value());
  EXPECT_EQ(platform->count("stopVless"), 1u);  // the rest of that connection is stopped

  // The first attempt comes after its wait, and only once that stop has ended: the plug-in
  // must not run the stop after the start.
  platform->script["startVless"].push_back(
      {.hold = false, .error = platformError("START_FAILED", "server unreachable")});
  // 600 ms outlasts the shortest wait reconnectDelay gives (500 ms), yet startVless still counts
  // 1. The attempt waits for the held stop as well as for its delay.
  corvane::testing::runFor(600ms);
  EXPECT_EQ(platform->count("startVless"), 1u);
  platform->emitStatus("DISCONNECTED");  // the stop's own report changes nothing
  EXPECT_EQ(service.connectionState(), State::reconnecting);
  // Once the stop is answered, the scripted failing start goes out and is counted as the second.
  platform->answerHeld();
  ASSERT_TRUE(corvane::testing::runUntil([&] { return platform->count("startVless") == 2; }));

  // That attempt failed: the state stays reconnecting, without an error, and the next one
  // comes after a longer wait.
  EXPECT_EQ(service.connectionState(), State::reconnecting);
  EXPECT_FALSE(service.errorMessage().has_value());
  // The clock starts after the failed attempt. The 900 ms bound leaves room for timer slack below
  // the doubled wait of 1000 ms.
  const auto failedAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(corvane::testing::runUntil([&] { return platform->count("startVless") == 3; }, 5s));
  EXPECT_GE(std::chrono::steady_clock::now() - failedAt, 900ms);
  EXPECT_EQ(service.connectionState(), State::connected);
  // A successful attempt ends the reconnect: the state is connected and the reason is reset to
  // none.
  EXPECT_EQ(service.reconnectReason(), VpnReconnectReason::none);

  // The report that follows the user's own stop asks for no second stop and no reconnect.
  ASSERT_EQ(finish(service.disconnect()).errorText(), "");
  platform->emitStatus("DISCONNECTED");
  // There are two stops: the one after the core died and the user's own. The report after the
  // user's stop adds none.
  EXPECT_EQ(platform->count("stopVless"), 2u);
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_FALSE(service.wantsConnection());
}

TEST_F(VpnServiceTest, DisconnectDuringAReconnectWaitOrAttemptEndsItAtOnce) {
  using namespace std::chrono_literals;
  for (const bool duringAttempt : {false, true}) {
    SCOPED_TRACE(duringAttempt ? "during an attempt" : "during a wait");
    connectWith(vlessLink(QStringLiteral("x")));
    platform->emitStatus("DISCONNECTED");  // the core died
    ASSERT_EQ(service.connectionState(), State::reconnecting);
    // Starts are counted before each round, since connectWith and earlier rounds have added their
    // own.
    const size_t starts = platform->count("startVless");
    if (duringAttempt) {
      platform->script["startVless"].push_back({.hold = true, .error = nullptr});
      // In the attempt case, the test waits until the attempt's start is actually pending, past
      // its delay.
      ASSERT_TRUE(corvane::testing::runUntil([&] { return !platform->held.empty(); }));
    }
    auto stopping = start(service.disconnect());
    if (duringAttempt) {
      // The plug-in ends a start at once when a stop comes; here the test answers for it.
      platform->answerHeld(platformError("START_FAILED", "the start was cancelled"));
    }
    ASSERT_TRUE(corvane::testing::runUntil([&] { return stopping->finished; }));
    EXPECT_EQ(stopping->errorText(), "");
    EXPECT_EQ(service.connectionState(), State::disconnected);
    EXPECT_FALSE(service.errorMessage().has_value());
    // No attempt follows: past the first attempt's wait nothing more is started.
    corvane::testing::runFor(700ms);
    // During a wait no start follows at all; during an attempt the held start is the only one.
    EXPECT_EQ(platform->count("startVless"), starts + (duringAttempt ? 1 : 0));
    EXPECT_EQ(service.connectionState(), State::disconnected);
  }
}

TEST_F(VpnServiceTest, AReconnectAskedForRestartsAWantedTunnelOnly) {
  // Not connected, or the user does not want the tunnel: nothing happens.
  importLink(vlessLink(QStringLiteral("x")));
  // A reconnect on a service that is not connected completes, leaves the state disconnected and
  // makes no platform call, not even to initialise.
  EXPECT_EQ(finish(service.reconnect(VpnReconnectReason::resumed)).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_TRUE(platform->calls.empty());

  connectWith(vlessLink(QStringLiteral("x")));
  std::vector<State> seen;
  QObject::connect(&service, &VpnService::connectionStateChanged,
                   [&] { seen.push_back(service.connectionState()); });
  auto reconnecting = start(service.reconnect(VpnReconnectReason::resumed));
  // The reason is already set when start returns.
  EXPECT_EQ(service.reconnectReason(), VpnReconnectReason::resumed);
  ASSERT_TRUE(corvane::testing::runUntil([&] { return service.isConnected(); }));
  // Only two changes are announced, reconnecting then connected. The stop and the restart in
  // between announce no disconnected or connecting.
  EXPECT_EQ(seen, (std::vector<State>{State::reconnecting, State::connected}));
  EXPECT_EQ(platform->count("stopVless"), 1u);
  EXPECT_EQ(platform->count("startVless"), 2u);
  ASSERT_TRUE(corvane::testing::runUntil([&] { return reconnecting->finished; }));

  ASSERT_EQ(finish(service.disconnect()).errorText(), "");
  // After the user's disconnect, a reconnect changes nothing and sends no start.
  EXPECT_EQ(finish(service.reconnect(VpnReconnectReason::networkChanged)).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_EQ(platform->count("startVless"), 2u);
}

// The calls of the kill switch and the core, in order, without the status and delay ones.
std::vector<std::string> holdAndCoreCalls(const ScriptedPlatform& platform) {
  // Only these two names are dropped. Every other recorded call, including holdTraffic,
  // startVless, stopVless and releaseTraffic, keeps its place and order.
  std::vector<std::string> calls;
  for (const auto& call : platform.calls) {
    if (call != "initializeVless" && call != "isTrafficHeld") calls.push_back(call);
  }
  return calls;
}

TEST_F(VpnServiceTest, TheKillSwitchHoldsFromConnectThroughReconnectsUntilDisconnect) {
  using namespace std::chrono_literals;
  service.setKillSwitch(true);
  // Literals need no lookup; loopback is always open and never named; blanks are skipped.
  service.setKillSwitchHosts({QStringLiteral("203.0.113.9"), QStringLiteral("2001:DB8::9"),
                              QStringLiteral("127.0.0.1"), QString()});
  // The server is a literal address, so it appears as the hold's serverName and as its sole
  // server.
  connectWith(vlessLink(QStringLiteral("x"), QStringLiteral("198.51.100.5")));
  EXPECT_TRUE(service.trafficHeld());
  ASSERT_EQ(platform->holds.size(), 1u);
  EXPECT_EQ(platform->holds[0].serverName, "198.51.100.5");
  EXPECT_EQ(platform->holds[0].servers, (std::vector<std::string>{"198.51.100.5"}));
  // The IPv6 host comes back in lower case, and the loopback and blank entries are gone.
  EXPECT_EQ(platform->holds[0].services, (std::vector<std::string>{"203.0.113.9", "2001:db8::9"}));
  // The hold is up before the core starts.
  EXPECT_EQ(holdAndCoreCalls(*platform), (std::vector<std::string>{"holdTraffic", "startVless"}));

  // The core dies: the hold stays through the stop, and the attempt sends it again as it was.
  platform->emitStatus("DISCONNECTED");
  ASSERT_EQ(service.connectionState(), State::reconnecting);
  ASSERT_TRUE(corvane::testing::runUntil([&] { return service.isConnected(); }));
  // Through the core's death and the restart the hold is never released.
  EXPECT_EQ(platform->count("releaseTraffic"), 0u);
  ASSERT_EQ(platform->holds.size(), 2u);
  // The second hold repeats the first, field by field.
  EXPECT_EQ(platform->holds[1].serverName, platform->holds[0].serverName);
  EXPECT_EQ(platform->holds[1].servers, platform->holds[0].servers);
  EXPECT_EQ(platform->holds[1].services, platform->holds[0].services);
  EXPECT_TRUE(service.trafficHeld());

  // It dies again and the next attempt fails: "disconnect" during the wait ends it at once,
  // and the hold goes after the core's stop.
  platform->script["startVless"].push_back(
      {.hold = false, .error = platformError("START_FAILED", "server unreachable")});
  platform->emitStatus("DISCONNECTED");
  // After the second death, the scripted failing start is the third start overall.
  ASSERT_TRUE(corvane::testing::runUntil([&] { return platform->count("startVless") == 3; }));
  EXPECT_EQ(service.connectionState(), State::reconnecting);
  EXPECT_TRUE(service.trafficHeld());
  ASSERT_EQ(finish(service.disconnect()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_FALSE(service.trafficHeld());
  // The last two of these calls are the stop followed by the release, so traffic stays held until
  // the core is down.
  const auto calls = holdAndCoreCalls(*platform);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "stopVless");
  EXPECT_EQ(calls.back(), "releaseTraffic");
  // Past 700 ms of waiting, no fourth start follows the disconnect.
  corvane::testing::runFor(700ms);
  EXPECT_EQ(platform->count("startVless"), 3u);
}

TEST_F(VpnServiceTest, AHoldLeftByARunThatDiedIsBlockedUntilConnectOrDisconnect) {
  // A hold found at initialise with nothing running puts the service in blocked.
  platform->trafficHeld = true;
  ASSERT_EQ(finish(service.initialize()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::blocked);
  EXPECT_TRUE(service.trafficHeld());

  // "Let traffic go": the hold ends, nothing was running.
  ASSERT_EQ(finish(service.disconnect()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_FALSE(service.trafficHeld());
  // The platform's flag is cleared too, so the release reached the platform.
  EXPECT_FALSE(platform->trafficHeld);

  // Or connect: with the kill switch now off the hold is left as it is until the disconnect.
  platform->trafficHeld = true;
  // A second service finds the leftover hold on its own initialise.
  TestableVpnService other;
  ASSERT_EQ(finish(other.initialize()).errorText(), "");
  ASSERT_EQ(other.connectionState(), State::blocked);
  ASSERT_EQ(finish(other.importConfig(vlessLink(QStringLiteral("x")))).errorText(), "");
  ASSERT_EQ(finish(other.connect()).errorText(), "");
  EXPECT_EQ(other.connectionState(), State::connected);
  // With the kill switch off, no new hold is requested. The leftover hold stays through the
  // connect and goes at the disconnect.
  EXPECT_EQ(platform->count("holdTraffic"), 0u);
  ASSERT_EQ(finish(other.disconnect()).errorText(), "");
  EXPECT_EQ(other.connectionState(), State::disconnected);
  EXPECT_FALSE(platform->trafficHeld);
}

TEST_F(VpnServiceTest, WithTheKillSwitchFailuresLeaveTrafficHeldOrNothingStarted) {
  service.setKillSwitch(true);
  importLink(vlessLink(QStringLiteral("x"), QStringLiteral("198.51.100.5")));

  // No hold, no start: the user asked for the kill switch.
  platform->script["holdTraffic"].push_back(
      {.hold = false, .error = platformError("KILL_SWITCH_FAILED", "nft failed")});
  // The caller gets an error, the state becomes error and the status line shows the kill-switch
  // message. No start was tried and nothing is held.
  EXPECT_NE(finish(service.connect()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::error);
  EXPECT_EQ(error(),
            QStringLiteral("قطع اضطراری اینترنت روشن نشد؛ دوباره تلاش کنید یا آن را در تنظیمات "
                           "خاموش کنید."));
  EXPECT_EQ(platform->count("startVless"), 0u);
  EXPECT_FALSE(service.trafficHeld());

  // A hold and a failed start: blocked, with the user's message (the reason goes to the log);
  // the hold stays until disconnect.
  platform->script["startVless"].push_back(
      {.hold = false, .error = platformError("START_FAILED", "server unreachable")});
  EXPECT_NE(finish(service.connect()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::blocked);
  EXPECT_EQ(error(), QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد."));
  EXPECT_TRUE(service.trafficHeld());
  EXPECT_EQ(platform->count("releaseTraffic"), 0u);

  // Turning the kill switch off lets the traffic go at once.
  service.setKillSwitch(false);
  // The release is waited for rather than checked right after the setter returns.
  ASSERT_TRUE(corvane::testing::runUntil([&] { return !service.trafficHeld(); }));
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_EQ(platform->count("releaseTraffic"), 1u);
}

TEST_F(VpnServiceTest, ADisconnectDuringTheHoldReleasesItAfterwardsAndStartsNothing) {
  service.setKillSwitch(true);
  importLink(vlessLink(QStringLiteral("x"), QStringLiteral("198.51.100.5")));
  platform->script["holdTraffic"].push_back({.hold = true, .error = nullptr});
  auto connecting = start(service.connect());
  ASSERT_TRUE(corvane::testing::runUntil([&] { return !platform->held.empty(); }));
  auto stopping = start(service.disconnect());
  platform->answerHeld();  // the hold lands; the release asked after it follows
  ASSERT_TRUE(corvane::testing::runUntil([&] { return stopping->finished; }));
  EXPECT_EQ(stopping->errorText(), "");
  ASSERT_TRUE(corvane::testing::runUntil([&] { return connecting->finished; }));
  // No start ever goes out, yet the order is hold, stop, release: a stop is sent even though the
  // core never started.
  EXPECT_EQ(platform->count("startVless"), 0u);
  EXPECT_EQ(holdAndCoreCalls(*platform),
            (std::vector<std::string>{"holdTraffic", "stopVless", "releaseTraffic"}));
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_FALSE(service.trafficHeld());
}

TEST(ReconnectDelayTest, DoublesFromHalfASecondUpToThirtySeconds) {
  using std::chrono::milliseconds;
  // The wait is 500 ms doubled per attempt and capped at 30000. Attempt 5 gives 500 × 32 = 16000;
  // attempt 6 would give 32000 and is capped. Negative attempts give 500, and the largest int
  // still yields the cap rather than an overflowed value.
  const std::vector<std::pair<int, milliseconds>> cases = {
      {-1, milliseconds(500)},   {0, milliseconds(500)},
      {1, milliseconds(1000)},   {2, milliseconds(2000)},
      {3, milliseconds(4000)},   {5, milliseconds(16000)},
      {6, milliseconds(30000)},  {7, milliseconds(30000)},
      {40, milliseconds(30000)}, {std::numeric_limits<int>::max(), milliseconds(30000)},
  };
  for (const auto& [attempt, delay] : cases) {
    EXPECT_EQ(reconnectDelay(attempt), delay) << "attempt " << attempt;
  }
}

TEST_F(VpnServiceTest, StatusEventsDriveTheState) {
  struct Case {
    State from;
    std::string event;
    State to;
    QString message;  // "<absent>" or the text; "<kept>" for unchanged
  };
  const QString kept = QStringLiteral("<kept>");
  const QString absent = QStringLiteral("<absent>");
  const QString coreError = QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد.");
  // As the rows show, case is ignored ("connecting", "CONNECTING") and a qualified name such as
  // VlessConnectionState.connected or x.Failed is read by its last part. INITIALIZING counts as
  // connecting, and DISCONNECTING or an empty event changes nothing. While disconnecting,
  // CONNECTED and error are ignored.
  const Case cases[] = {
      {State::connecting, "CONNECTED", State::connected, absent},
      {State::error, "VlessConnectionState.connected", State::connected, absent},
      {State::connected, "DISCONNECTED", State::disconnected, absent},
      {State::disconnecting, "DISCONNECTED", State::disconnected, absent},
      {State::disconnecting, "CONNECTED", State::disconnecting, kept},
      {State::disconnecting, "error", State::disconnecting, kept},
      {State::connected, "connecting", State::connecting, kept},
      {State::error, "INITIALIZING", State::connecting, kept},
      {State::connected, "ERROR", State::error, coreError},
      {State::connecting, "x.Failed", State::error, coreError},
      {State::connected, "DISCONNECTING", State::connected, kept},
      {State::connected, "", State::connected, kept},
  };
  // Initialisation happens once, up front; every case then reaches its start state by events
  // alone, never by a connect.
  ASSERT_EQ(finish(service.initialize()).errorText(), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // Reach the starting state through real operations and events.
    platform->emitStatus("DISCONNECTED");
    std::shared_ptr<corvane::testing::TaskOutcome> stopping;
    switch (c.from) {
      case State::connecting:
        platform->emitStatus("CONNECTING");
        break;
      case State::connected:
        platform->emitStatus("CONNECTED");
        break;
      case State::error:
        platform->emitStatus("CONNECTED");
        platform->emitStatus("FAILED");
        break;
      case State::disconnecting:
        platform->emitStatus("CONNECTED");
        // A disconnect from the CONNECTED state sends a stop; holding it keeps the state at
        // disconnecting for the event under test.
        platform->script["stopVless"].push_back({.hold = true, .error = nullptr});
        stopping = start(service.disconnect());
        break;
      default:
        break;
    }
    ASSERT_EQ(service.connectionState(), c.from);
    const QString before = error();
    platform->emitStatus(c.event);
    EXPECT_EQ(service.connectionState(), c.to);
    EXPECT_EQ(error(), c.message == kept ? before : c.message);
    // The held stop is answered before the next case, so no pending stop carries over.
    if (stopping) {
      platform->answerHeld();
      ASSERT_TRUE(corvane::testing::runUntil([&] { return stopping->finished; }));
    }
  }
}

TEST_F(VpnServiceTest, TrafficCountersFollowTheReportsAndStartAgainWithEveryStart) {
  int notifications = 0;
  QObject::connect(&service, &VpnService::trafficChanged, [&] { ++notifications; });
  connectWith(vlessLink(QStringLiteral("Frankfurt")));
  // The last two arguments are the byte counts reported by the core, 1200 up and 56000 down.
  platform->emitStatus("CONNECTED", 1200, 56000);
  platform->emitStatus("CONNECTED", 1200, 56000);  // unchanged: nobody is told
  EXPECT_EQ(service.uploadBytes(), 1200);
  EXPECT_EQ(service.downloadBytes(), 56000);
  // Two identical reports give one notification. The count also shows that the connect itself,
  // with counters already at zero, sent none.
  EXPECT_EQ(notifications, 1);

  ASSERT_EQ(finish(service.disconnect()).errorText(), "");
  // A new start resets both counters to zero.
  ASSERT_EQ(finish(service.connect()).errorText(), "");
  EXPECT_EQ(service.uploadBytes(), 0);
  EXPECT_EQ(service.downloadBytes(), 0);
}

TEST_F(VpnServiceTest, ImportRefusesBadInputWithoutTouchingTheActiveConfiguration) {
  // A configuration named kept is imported first; each refused import below must leave that remark
  // in place.
  importLink(vlessLink(QStringLiteral("kept")));
  struct Case {
    QString link;
    std::optional<QString> deviceId, subscriptionId;
    std::string error;
  };
  const QString link = vlessLink(QStringLiteral("new"));
  // The rows cover blank text, an unknown scheme, a non-VLESS link with ids, only one id given,
  // and a blank id that counts as absent. They also cover a device id of 7 characters, of 161
  // characters or with a space, and a subscription id of 161 characters or with a slash, each with
  // its full caller text.
  const Case cases[] = {
      {QStringLiteral("  "), {}, {}, "FormatException: کانفیگ نمی‌تواند خالی باشد."},
      {QStringLiteral("https://example.com/sub"),
       {},
       {},
       "FormatException: فرمت کانفیگ معتبر نیست. لینک باید با vless://، vmess://، trojan://، "
       "ss://، socks://، hysteria2:// یا hy2:// شروع شود."},
      {QStringLiteral("trojan://secret@198.51.100.4:443#t"), QStringLiteral("device-0001"),
       QStringLiteral("sub"),
       "FormatException: فرمت کانفیگ معتبر نیست. لینک باید با vless:// شروع شود."},
      {link,
       QStringLiteral("device-0001"),
       {},
       "Invalid argument(s): deviceId و subscriptionId برای کانفیگ Provisionشده باید هم‌زمان "
       "ارسال شوند."},
      {link, QStringLiteral(" "), QStringLiteral("sub"),
       "Invalid argument(s): deviceId و subscriptionId برای کانفیگ Provisionشده باید هم‌زمان "
       "ارسال شوند."},
      {link, QStringLiteral("1234567"), QStringLiteral("s"),
       "Invalid argument (deviceId): فرمت شناسه دستگاه معتبر نیست.: \"1234567\""},
      {link, QString(161, QLatin1Char('d')), QStringLiteral("s"),
       "Invalid argument (deviceId): فرمت شناسه دستگاه معتبر نیست.: \"" + std::string(161, 'd') +
           "\""},
      {link, QStringLiteral("device 0001"), QStringLiteral("s"),
       "Invalid argument (deviceId): فرمت شناسه دستگاه معتبر نیست.: \"device 0001\""},
      {link, QStringLiteral("device-0001"), QString(161, QLatin1Char('s')),
       "Invalid argument (subscriptionId): فرمت شناسه اشتراک معتبر نیست.: \"" +
           std::string(161, 's') + "\""},
      {link, QStringLiteral("device-0001"), QStringLiteral("sub/1"),
       "Invalid argument (subscriptionId): فرمت شناسه اشتراک معتبر نیست.: \"sub/1\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finish(service.importConfig(c.link, c.deviceId, c.subscriptionId)).errorText(),
              c.error);
    EXPECT_EQ(service.activeRemark().value_or(QString()), QStringLiteral("kept"));
  }
  // The shortest ids accepted.
  EXPECT_EQ(finish(service.importConfig(link, QStringLiteral(" 12345678 "), QStringLiteral("s")))
                .errorText(),
            "");
  EXPECT_EQ(service.provisionedDeviceId().value_or(QString()), QStringLiteral("12345678"));
  EXPECT_EQ(service.provisionedSubscriptionId().value_or(QString()), QStringLiteral("s"));
  // A pasted link forgets the ids again.
  importLink(link);
  EXPECT_FALSE(service.provisionedDeviceId().has_value());
}

TEST_F(VpnServiceTest, ALinkThatDoesNotParseClearsTheConfigurationButNotTheState) {
  connectWith(vlessLink(QStringLiteral("x")));
  // The host between @ and the port is missing, so the link does not parse.
  const QString broken =
      QStringLiteral("vless://%1@:443?encryption=none#secret-name").arg(QString::fromLatin1(kUuid));
  auto outcome = finish(service.importConfig(broken));
  ASSERT_TRUE(outcome.error);
  // The configuration and remark are cleared, yet the state stays connected.
  EXPECT_FALSE(service.hasConfig());
  EXPECT_FALSE(service.activeRemark().has_value());
  EXPECT_EQ(service.connectionState(), State::connected);
  // The status line starts with a fixed prefix and leaves out the link's user id.
  ASSERT_TRUE(service.errorMessage().has_value());
  EXPECT_TRUE(service.errorMessage()->startsWith(QStringLiteral("کانفیگ VLESS نامعتبر است: ")))
      << service.errorMessage()->toStdString();
  EXPECT_FALSE(service.errorMessage()->contains(QString::fromLatin1(kUuid)));
}

TEST_F(VpnServiceTest, ProvisioningImportsTheServersLinkAndSwitchesSubscriptionsSafely) {
  // With no repository set, provisioning fails with a Bad state error and the state becomes error.
  EXPECT_EQ(finish(service.provisionAndImport("device-0001", "", "sub-1")).errorText(),
            "Bad state: VpnProvisionRepository تنظیم نشده است.");
  EXPECT_EQ(service.connectionState(), State::error);

  auto repository = std::make_shared<ScriptedRepository>();
  service.setProvisionRepository(repository);
  const QString link = vlessLink(QStringLiteral("provisioned"));
  // The spaces around the link, and the padded ids below, show that the service trims both before
  // use.
  repository->response = answerWithUri(" " + link.toStdString() + " ");
  auto first = finish(service.provisionAndImport(" device-0001 ", " ", " sub-1 "));
  ASSERT_EQ(first.errorText(), "");
  ASSERT_EQ(repository->requests.size(), 1u);
  EXPECT_EQ(repository->requests[0].deviceId, "device-0001");
  // A blank device name is replaced by a fixed default name before the request is sent.
  EXPECT_EQ(repository->requests[0].deviceName, "Tesmir Windows");
  EXPECT_EQ(repository->requests[0].subscriptionId, "sub-1");
  EXPECT_EQ(service.currentLink().value_or(QString()), link);
  ASSERT_EQ(finish(service.connect()).errorText(), "");

  // The same device and subscription: the tunnel keeps running.
  ASSERT_EQ(finish(service.restoreProvisionedConfig("device-0001", "PC", "sub-1")).errorText(), "");
  EXPECT_EQ(repository->requests.size(), 1u);  // restore does nothing while a config exists
  // The same device and subscription again: the running core is not stopped and stays connected.
  ASSERT_EQ(finish(service.provisionAndImport("device-0001", "PC", "sub-1")).errorText(), "");
  EXPECT_EQ(platform->count("stopVless"), 0u);
  EXPECT_EQ(service.connectionState(), State::connected);

  // Another subscription: the running tunnel is stopped first.
  ASSERT_EQ(finish(service.provisionAndImport("device-0001", "PC", "sub-2")).errorText(), "");
  EXPECT_EQ(platform->count("stopVless"), 1u);
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_EQ(service.provisionedSubscriptionId().value_or(QString()), QStringLiteral("sub-2"));

  // Answers without a usable link.
  struct Case {
    Json response;
    std::string error;
  };
  // The rows are: no config field, a config that is not an object, an object without uri, a blank
  // uri, and a uri that is not VLESS. Each leaves the state at error, and the first two share one
  // text.
  const Case cases[] = {
      {Json::parse(R"({"ok": true})"), "Bad state: پاسخ Function فاقد فیلد map به نام config است."},
      {Json::parse(R"({"ok": true, "config": "x"})"),
       "Bad state: پاسخ Function فاقد فیلد map به نام config است."},
      {Json::parse(R"({"ok": true, "config": {}})"),
       "Bad state: لینک VLESS در پاسخ Function خالی است."},
      {answerWithUri("  "), "Bad state: لینک VLESS در پاسخ Function خالی است."},
      {answerWithUri("vmess://x"), "Bad state: سرور یک لینک VLESS معتبر برنگرداند."},
  };
  for (const Case& c : cases) {
    repository->response = c.response;
    EXPECT_EQ(finish(service.provisionAndImport("device-0001", "PC", "sub-2")).errorText(),
              c.error);
    EXPECT_EQ(service.connectionState(), State::error);
  }
  // The repository's own errors pass through to the caller with their display text; the status
  // line reads the message chosen from their code, or the server's own message.
  repository->error = std::make_exception_ptr(
      VpnProvisionException("سقف دستگاه", std::string("DEVICE_LIMIT_REACHED")));
  auto limited = finish(service.provisionAndImport("device-0001", "PC", "sub-2"));
  // The caller's text is the code, a colon and the repository's message.
  EXPECT_EQ(limited.errorText(), "DEVICE_LIMIT_REACHED: سقف دستگاه");
  // For DEVICE_LIMIT_REACHED the status line shows a message chosen by the code, not the
  // repository's. For FUNCTION_UNAVAILABLE it shows the server's message as given.
  EXPECT_EQ(error(), QStringLiteral("سقف دستگاه‌های فعال این اشتراک پر شده است."));
  repository->error = std::make_exception_ptr(
      VpnProvisionException("سرویس در دسترس نیست.", std::string("FUNCTION_UNAVAILABLE")));
  EXPECT_EQ(finish(service.provisionAndImport("device-0001", "PC", "sub-2")).errorText(),
            "FUNCTION_UNAVAILABLE: سرویس در دسترس نیست.");
  EXPECT_EQ(error(), QStringLiteral("سرویس در دسترس نیست."));
}

TEST_F(VpnServiceTest, RevokingOnlyDropsTheConfigurationOfThatPair) {
  auto repository = std::make_shared<ScriptedRepository>();
  service.setProvisionRepository(repository);
  repository->response = answerWithUri(vlessLink(QStringLiteral("p")).toStdString());
  ASSERT_EQ(finish(service.provisionAndImport("device-0001", "PC", "sub-1")).errorText(), "");
  ASSERT_EQ(finish(service.connect()).errorText(), "");

  // A revoke for another device id leaves the configuration and the running core alone.
  ASSERT_EQ(finish(service.revokeProvisionedDevice("device-0002", "sub-1")).errorText(), "");
  EXPECT_TRUE(service.hasConfig());
  EXPECT_EQ(service.connectionState(), State::connected);

  // The padded id is trimmed and matches. The core is stopped once, the configuration is dropped
  // and the request goes out as revoke.
  ASSERT_EQ(finish(service.revokeProvisionedDevice(" device-0001 ", "sub-1")).errorText(), "");
  EXPECT_FALSE(service.hasConfig());
  EXPECT_EQ(platform->count("stopVless"), 1u);
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_EQ(repository->requests.back().action, "revoke");

  // "short" has 5 characters, below the 8 an id needs, so the revoke is refused with the device-id
  // error and the state becomes error.
  EXPECT_EQ(finish(service.revokeProvisionedDevice("short", "sub-1")).errorText(),
            "Invalid argument (deviceId): فرمت شناسه دستگاه معتبر نیست.: \"short\"");
  EXPECT_EQ(service.connectionState(), State::error);
}

TEST_F(VpnServiceTest, RemoveAndLogoutCleanupEndDisconnectedEvenWhenTheStopFails) {
  connectWith(vlessLink(QStringLiteral("x")));
  platform->script["stopVless"].push_back(
      {.hold = false, .error = platformError("STOP", "failed")});
  // The cleanup succeeds despite the failed stop, and clears configuration, remark and message.
  EXPECT_EQ(finish(service.clearUserVpnRuntimeState()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_FALSE(service.hasConfig());
  EXPECT_FALSE(service.activeRemark().has_value());
  EXPECT_FALSE(service.errorMessage().has_value());

  // removeConfig after an error: the state returns to disconnected.
  importLink(vlessLink(QStringLiteral("y")));
  platform->script["startVless"].push_back(
      {.hold = false, .error = platformError("START_FAILED", "no")});
  EXPECT_TRUE(finish(service.connect()).error);
  ASSERT_EQ(service.connectionState(), State::error);
  // removeConfig from the error state ends disconnected, with no configuration.
  EXPECT_EQ(finish(service.removeConfig()).errorText(), "");
  EXPECT_EQ(service.connectionState(), State::disconnected);
  EXPECT_FALSE(service.hasConfig());

  // removeConfig while connected stops first; a failing stop propagates.
  connectWith(vlessLink(QStringLiteral("z")));
  platform->script["stopVless"].push_back(
      {.hold = false, .error = platformError("STOP", "failed")});
  // Here the failed stop is returned to the caller and the configuration is kept, unlike in the
  // cleanup above.
  EXPECT_EQ(finish(service.removeConfig()).errorText(),
            "PlatformException(STOP, failed, null, null)");
  EXPECT_TRUE(service.hasConfig());
}

TEST(VpnServiceStaticTest, SanitiserRedactsLinksAndSecretValues) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Keys match without regard to case (Password, PASSWORD). A value ends at a comma, a closing
  // brace or a space; a link ends at a space or a quote, and the scheme stays in front of the
  // redaction.
  const Case cases[] = {
      {"Password: hunter2, next", "Password: [REDACTED], next"},
      {"PASSWORD:hunter2}", "PASSWORD:[REDACTED]}"},
      {"token=abc123 rest", "token=[REDACTED] rest"},
      {"see vless://uuid@host:443?x=1#name and more", "see vless://[REDACTED_CONFIG] and more"},
      {"'vless://a@b:1'", "'vless://[REDACTED_CONFIG]'"},
      {"authorization: Bearer-xyz", "authorization: [REDACTED]"},
      {"nothing secret here", "nothing secret here"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VpnService::_sanitize(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
        << c.text;
  }
}

TEST(UserMessagesTest, SubscriptionProblemsAreKnownByTheirCodeAlone) {
  struct Case {
    std::exception_ptr error;
    bool isSubscriptionProblem;
    const char* message;
  };
  const char* kCheck = "برای اتصال VPN، وضعیت اشتراک خود را بررسی کن.";
  const char* kExpired = "اشتراک انتخاب‌شده منقضی شده یا فعال نیست.";
  // It builds a provisioning error from a code and a message.
  auto coded = [](const char* code, const char* message) {
    return std::make_exception_ptr(VpnProvisionException(message, std::string(code)));
  };
  // Codes match without regard to case (subscription_expired counts). A FUNCTION_UNAVAILABLE error
  // whose message names a code is not a subscription problem. Neither is another kind of error
  // whose text starts with one; these get the general text kCheck.
  const Case cases[] = {
      {coded("DEVICE_LIMIT_REACHED", "x"), true, "سقف دستگاه‌های فعال این اشتراک پر شده است."},
      {coded("subscription_expired", "x"), true, kExpired},
      {coded("SUBSCRIPTION_NOT_FOUND", ""), true, "اشتراک انتخاب‌شده پیدا نشد."},
      {coded("SUBSCRIPTION_ID_REQUIRED", ""), true, "ابتدا یک اشتراک فعال را انتخاب کن."},
      {coded("SUBSCRIPTION_REQUIRED", ""), true, "برای اتصال، ابتدا یک اشتراک فعال تهیه کن."},
      {coded("FUNCTION_UNAVAILABLE", "SUBSCRIPTION_EXPIRED"), false, kCheck},
      // A display text that names a code is not the code.
      {std::make_exception_ptr(StateError("SUBSCRIPTION_EXPIRED: اشتراک شما فعال نیست")), false,
       kCheck},
      {std::make_exception_ptr(corvane::PlatformException("START_FAILED", "SUBSCRIPTION_EXPIRED")),
       false, kCheck},
  };
  for (const Case& c : cases) {
    // The error's text labels each row in the failure output.
    SCOPED_TRACE(errorText(c.error));
    EXPECT_EQ(userMessages::isSubscriptionProblem(c.error), c.isSubscriptionProblem);
    EXPECT_EQ(userMessages::subscriptionProblem(c.error), QString::fromUtf8(c.message));
  }
  // isSubscriptionGone also reads the provisioning code only, so a Bad state error carrying the
  // code as text is not taken as gone.
  EXPECT_TRUE(userMessages::isSubscriptionGone(coded("SUBSCRIPTION_NOT_FOUND", "")));
  EXPECT_FALSE(userMessages::isSubscriptionGone(
      std::make_exception_ptr(StateError("SUBSCRIPTION_NOT_FOUND"))));
}

// The status line after a failed operation: chosen from the error's code (and, for the native
// side, the code in its details), never from a text; a reply's technical text is never shown.
TEST(UserMessagesTest, TheStatusLineIsChosenFromTheCode) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    QString shown;
  };
  // kCore is the status line for a core or native failure that brings no usable code.
  const QString kCore = QStringLiteral("هستهٔ VLESS/Xray خطا گزارش کرد.");
  const std::string kNotAllowed =
      "اجازهٔ ساختن تونل را ندارید؛ از مدیر سیستم بخواهید شما را به گروه tesmir-vpn اضافه کند.";
  const std::string kMissing =
      "سرویس تونل تسمیر در دسترس نیست؛ بستهٔ tesmir-vpn را دوباره نصب کنید.";
  const std::string kUnavailable = "سرویس VPN موقتاً در دسترس نیست؛ کمی بعد دوباره امتحان کن.";
  // A null detailCode leaves the details as a default EncodableValue. Otherwise the code string
  // goes into the details, where the helper refusal codes are read.
  auto native = [](const char* code, const std::string& message, const char* detailCode) {
    channels::EncodableValue details;
    if (detailCode != nullptr) details = channels::EncodableValue(std::string(detailCode));
    return std::make_exception_ptr(corvane::PlatformException(code, message, details));
  };
  auto provisioning = [](const std::string& message, const char* code) {
    return std::make_exception_ptr(VpnProvisionException(message, std::string(code)));
  };
  // The helper codes TUNNEL_HELPER_NOT_ALLOWED and TUNNEL_HELPER_UNAVAILABLE show the native
  // message as is. Other detail codes, no details, or an empty message fall back to kCore. A
  // StateError shows its message without the Bad state prefix, and any other exception gets a
  // fixed fallback.
  const Case cases[] = {
      {"a core that did not start", native("START_FAILED", "tun2socks did not start", nullptr),
       kCore},
      {"the helper refused the tunnel",
       native("START_FAILED", kNotAllowed, "TUNNEL_HELPER_NOT_ALLOWED"),
       QString::fromStdString(kNotAllowed)},
      {"the helper is missing", native("START_FAILED", kMissing, "TUNNEL_HELPER_UNAVAILABLE"),
       QString::fromStdString(kMissing)},
      {"details that name no refusal of the helper",
       native("START_FAILED", "core exited: bad config", "SOMETHING"), kCore},
      {"a refusal code without a line", native("START_FAILED", "", "TUNNEL_HELPER_BUSY"), kCore},
      {"no handler on the native side",
       std::make_exception_ptr(corvane::MissingPluginException("startVless", "corvane")), kCore},
      {"a subscription problem", provisioning("x", "DEVICE_LIMIT_REACHED"),
       QStringLiteral("سقف دستگاه‌های فعال این اشتراک پر شده است.")},
      {"a server's own message without its code",
       provisioning(kUnavailable, "FUNCTION_UNAVAILABLE"), QString::fromStdString(kUnavailable)},
      {"one of our own errors shows its message, not its kind",
       std::make_exception_ptr(StateError("ابتدا یک کانفیگ VLESS دریافت یا Import کنید.")),
       QStringLiteral("ابتدا یک کانفیگ VLESS دریافت یا Import کنید.")},
      {"anything else", std::make_exception_ptr(std::runtime_error("boom")),
       QStringLiteral("خطا در اتصال")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(userMessages::connectionFailure(c.error), c.shown);
  }
}

}  // namespace
}  // namespace tesmir
