/*
 * Runs the channel layer end to end on one EventLoop, with a MessengerHub giving a plug-in side
 * and a host side that talk to each other. Most tests set a handler on one side, send from the
 * other, and then spin the loop until the expected callbacks have run. Covered are: method-call
 * replies and their edge cases; worker-thread answers and events landing on the UI thread; event
 * streams with errors, cancellation, end-of-stream and refused listens; the registrar's
 * window-message hand-over; plug-in ownership; and deliveries that are dropped once their hub is
 * gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "channels/event_channel.h"
#include "channels/event_loop.h"
#include "channels/method_channel.h"
#include "channels/plugin_registrar.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace channels {
namespace {

using namespace std::chrono_literals;

class ChannelsTest : public ::testing::Test {
 protected:
  // The five-second bound makes a lost message fail the test instead of hanging it; the result is
  // false when `done` never held.
  bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, 5s); }

  // `loop` is declared before `hub` because `hub` is built from it and members are initialised in
  // declaration order. This also destroys `hub` before `loop`.
  EventLoop loop;
  MessengerHub hub{loop};
};

TEST_F(ChannelsTest, MethodCallIsAnsweredWithSuccessErrorOrNotImplemented) {
  MethodChannel pluginEnd(hub.pluginSide(), "corvane");
  // The handler is set on a temporary-free channel here, but later tests set it on temporaries,
  // which shows the registration outlives the MethodChannel object.
  pluginEnd.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "echo") {
      result->Success(call.arguments);
    } else if (call.method == "fail") {
      result->Error("INVALID_ARGUMENTS", "Invalid arguments for fail");
    } else {
      result->NotImplemented();
    }
  });
  MethodChannel hostEnd(hub.hostSide(), "corvane");

  std::vector<std::string> heard;
  MethodResponse response;
  response.onSuccess = [&](const EncodableValue& v) { heard.push_back("ok " + ToDebugString(v)); };
  response.onError = [&](const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
    heard.push_back("error " + code + " " + message.value_or("-") + " " + ToDebugString(details));
  };
  response.onNotImplemented = [&] { heard.push_back("not implemented"); };

  hostEnd.InvokeMethod("echo", EncodableMap{{"remark", "r"}}, response);
  hostEnd.InvokeMethod("fail", EncodableValue(), response);
  hostEnd.InvokeMethod("other", EncodableValue(), response);
  // No handler is registered on "no-handler", and the test expects that call to be answered as not
  // implemented as well.
  MethodChannel(hub.hostSide(), "no-handler").InvokeMethod("x", EncodableValue(), response);
  // Waits for all four replies rather than checking after each call, because each reply arrives
  // only once the loop runs.
  ASSERT_TRUE(Run([&] { return heard.size() == 4; }));
  EXPECT_EQ(heard[0], "ok {\"remark\": \"r\"}");
  // With no details given, Error sends a null value, which ToDebugString prints as "null".
  EXPECT_EQ(heard[1], "error INVALID_ARGUMENTS Invalid arguments for fail null");
  EXPECT_EQ(heard[2], "not implemented");
  EXPECT_EQ(heard[3], "not implemented");
}

TEST_F(ChannelsTest, ReplyFromAWorkerThreadArrivesOnTheUiThread) {
  MethodChannel(hub.pluginSide(), "corvane")
      .SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
        // The result is moved into a detached worker that answers after 10 ms, so the reply is
        // produced off the UI thread.
        std::thread([r = std::shared_ptr<MethodResult>(std::move(result))] {
          std::this_thread::sleep_for(10ms);
          r->Success(false);
        }).detach();
      });
  bool onUi = false, answered = false;
  MethodResponse response;
  response.onSuccess = [&](const EncodableValue& v) {
    // Records the thread the success callback runs on; the worker's answer must be marshalled back
    // to the loop's thread.
    onUi = loop.IsUiThread();
    answered = v == EncodableValue(false);
  };
  MethodChannel(hub.hostSide(), "corvane").InvokeMethod("startVless", EncodableMap{}, response);
  ASSERT_TRUE(Run([&] { return answered; }));
  EXPECT_TRUE(onUi);
}

TEST_F(ChannelsTest, UnansweredResultRepliesNotImplementedAndASecondAnswerIsIgnored) {
  MethodChannel(hub.pluginSide(), "c").SetMethodCallHandler(
      [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        if (call.method == "twice") {
          // The first answer wins. The Error that follows must be ignored, so only one reply goes
          // out for "twice".
          result->Success(1);
          result->Error("late");
        }
        // "drop": the result is destroyed unanswered
      });
  int successes = 0, errors = 0, notImplemented = 0;
  MethodResponse response;
  response.onSuccess = [&](const EncodableValue&) { ++successes; };
  response.onError = [&](auto&&...) { ++errors; };
  response.onNotImplemented = [&] { ++notImplemented; };
  MethodChannel host(hub.hostSide(), "c");
  host.InvokeMethod("twice", EncodableValue(), response);
  host.InvokeMethod("drop", EncodableValue(), response);
  // Two calls give two replies: one success from "twice" and one not-implemented from the dropped
  // result on "drop".
  ASSERT_TRUE(Run([&] { return successes + errors + notImplemented == 2; }));
  // Drains anything still queued so that a stray second reply, if one were sent, would show up in
  // the counts below.
  loop.RunPending();
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(notImplemented, 1);
}

TEST_F(ChannelsTest, MalformedMessageGetsAnErrorReplyNotACrash) {
  bool handlerRan = false;
  MethodChannel(hub.pluginSide(), "corvane")
      .SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
        handlerRan = true;
        r->Success();
      });
  ByteMessage reply;
  bool replied = false;
  // Type byte 7 is a string and 200 is a one-byte size. Only one payload byte follows, so decoding
  // fails as truncated before the handler is reached.
  hub.hostSide().Send("corvane", ByteMessage{7, 200, 'x'}, [&](const ByteMessage& bytes) {
    reply = bytes;
    replied = true;
  });
  ASSERT_TRUE(Run([&] { return replied; }));
  EXPECT_FALSE(handlerRan);
  Envelope envelope = StandardCodec::DecodeEnvelope(reply);
  EXPECT_TRUE(envelope.isError);
  EXPECT_EQ(envelope.errorCode, "channel-error");
  EXPECT_NE(envelope.errorMessage->find("truncated"), std::string::npos);

  // A garbled reply reaches the caller's error callback.
  hub.pluginSide().SetMessageHandler("garbled", [](const ByteMessage&, BinaryReply r) {
    // A first byte of 9 is neither the success tag (0) nor the error tag (1), so the caller cannot
    // decode this reply.
    r(ByteMessage{9, 9, 9});
  });
  std::string code;
  MethodResponse response;
  response.onError = [&](const std::string& c, auto&&...) { code = c; };
  MethodChannel(hub.hostSide(), "garbled").InvokeMethod("m", EncodableValue(), response);
  ASSERT_TRUE(Run([&] { return !code.empty(); }));
  EXPECT_EQ(code, "channel-error");
}

// A producer that sends events from a worker thread while someone listens.
class CountingStream : public StreamHandler {
 public:
  std::unique_ptr<StreamHandlerError> OnListen(const EncodableValue&,
                                               std::unique_ptr<EventSink> events) override {
    ++listens;
    // The sink is shared so that both the worker and the test body can use it after OnListen
    // returns.
    sink = std::shared_ptr<EventSink>(std::move(events));
    // The worker emits 100 numbered events, then one error, then one more event, all from a thread
    // other than the loop's.
    worker = std::thread([s = sink] {
      for (int i = 0; i < 100; ++i) s->Success(EncodableList{std::to_string(i), "CONNECTED"});
      s->Error("E", "stream error");
      s->Success(EncodableList{"after-error"});
    });
    return nullptr;
  }
  std::unique_ptr<StreamHandlerError> OnCancel(const EncodableValue&) override {
    ++cancels;
    return nullptr;
  }
  // Joins the worker so that the std::thread is not destroyed while still joinable, which would
  // call std::terminate.
  ~CountingStream() override {
    if (worker.joinable()) worker.join();
  }
  std::atomic<int> listens{0}, cancels{0};
  std::shared_ptr<EventSink> sink;
  std::thread worker;
};

TEST_F(ChannelsTest, EventsFromAWorkerArriveOnTheUiThreadInOrder) {
  EventChannel producer(hub.pluginSide(), "corvane/status");
  auto handler = std::make_unique<CountingStream>();
  CountingStream* stream = handler.get();
  producer.SetStreamHandler(std::move(handler));

  std::vector<std::string> events;
  bool allOnUi = true;
  EventCallbacks callbacks;
  callbacks.onEvent = [&](const EncodableValue& e) {
    allOnUi = allOnUi && loop.IsUiThread();
    // Keeps only the first list element: the number for the counted events and "after-error" for
    // the last one.
    events.push_back(*e.Get<EncodableList>()[0].If<std::string>());
  };
  std::string error;
  callbacks.onError = [&](const std::string& code, const std::optional<std::string>& message,
                          const EncodableValue&) { error = code + ":" + message.value_or(""); };
  EventChannel listener(hub.hostSide(), "corvane/status");
  StreamSubscription subscription = listener.Listen(EncodableValue(), callbacks);
  // 101 events means 100 numbered ones plus "after-error"; the error goes to onError and does not
  // count.
  ASSERT_TRUE(Run([&] { return events.size() == 101; }));
  EXPECT_TRUE(allOnUi);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(events[i], std::to_string(i));
  EXPECT_EQ(events[100], "after-error");  // an error event does not end the stream
  EXPECT_EQ(error, "E:stream error");

  bool cancelled = false;
  subscription.Cancel([&] { cancelled = true; });
  // Cancel clears `active()` at once, before the producer has answered.
  EXPECT_FALSE(subscription.active());
  ASSERT_TRUE(Run([&] { return cancelled; }));
  EXPECT_EQ(stream->cancels, 1);
  // Events after the cancel are not delivered.
  stream->sink->Success(EncodableList{"late"});
  loop.RunPending();
  EXPECT_EQ(events.size(), 101u);
}

TEST_F(ChannelsTest, EndOfStreamAndRefusedListen) {
  EventChannel producer(hub.pluginSide(), "s");
  std::shared_ptr<EventSink> sink;
  bool refuse = true;
  producer.SetStreamHandler(std::make_unique<StreamHandlerFunctions>(
      [&](const EncodableValue&, std::unique_ptr<EventSink> events)
          -> std::unique_ptr<StreamHandlerError> {
        // Refusing returns an error object, which the listener's `onListenError` receives as code
        // and message.
        if (refuse) return std::make_unique<StreamHandlerError>(StreamHandlerError{"NO", "refused", {}});
        sink = std::move(events);
        return nullptr;
      },
      nullptr));
  EventChannel listener(hub.hostSide(), "s");
  std::string refusal;
  // Empty callbacks are used because only the refusal matters for this first listen.
  auto first = listener.Listen(EncodableValue(), {}, [&](const std::string& code, const std::optional<std::string>& m) {
    refusal = code + ":" + m.value_or("");
  });
  ASSERT_TRUE(Run([&] { return !refusal.empty(); }));
  EXPECT_EQ(refusal, "NO:refused");

  refuse = false;
  bool done = false;
  EventCallbacks callbacks;
  callbacks.onDone = [&] { done = true; };
  // A second Listen on the same channel replaces the first subscription's message handler.
  auto second = listener.Listen(EncodableValue(), callbacks);
  ASSERT_TRUE(Run([&] { return sink != nullptr; }));
  sink->EndOfStream();
  ASSERT_TRUE(Run([&] { return done; }));
  // After EndOfStream, `onDone` has run and the subscription reports itself inactive.
  EXPECT_FALSE(second.active());
}

struct TestView : PluginView {
  NativeWindowHandle GetNativeWindow() const override { return window; }
  // Any non-null handle works, so that posting has a window to target and the delegate can compare
  // against it.
  NativeWindowHandle window = reinterpret_cast<NativeWindowHandle>(0x1234);
};

#ifdef _WIN32
// On Windows the hand-over is a real window message: a message-only window stands in for
// the host's view and passes what it receives to the registrar, as the host does.
PluginRegistrar* gRegistrar = nullptr;
// Window procedures get no user context, so the registrar is reached through the global. Messages
// that no delegate handles fall through to DefWindowProcW.
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (gRegistrar) {
    if (auto result = gRegistrar->DispatchWindowMessage(window, message, wparam, lparam)) {
      return *result;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

struct WindowView : PluginView {
  WindowView() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ChannelsTestHost";
    RegisterClassW(&windowClass);
    // HWND_MESSAGE makes a message-only window: it can receive posted messages but is never shown.
    window = CreateWindowExW(0, L"ChannelsTestHost", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  }
  ~WindowView() override { DestroyWindow(window); }
  NativeWindowHandle GetNativeWindow() const override { return window; }
  HWND window;
};
#endif

TEST_F(ChannelsTest, RegistrarHandsWorkToTheUiThroughTheRegisteredMessage) {
#ifdef _WIN32
  WindowView view;
  ASSERT_NE(view.window, nullptr);
  PluginRegistrar registrar(hub.pluginSide(), loop, &view);
  gRegistrar = &registrar;
#else
  TestView view;
  PluginRegistrar registrar(hub.pluginSide(), loop, &view);
#endif
  // The same name must map to the same identifier, and a different name to a different one.
  unsigned id = registrar.RegisterNamedMessage("CORVANE_INVOKE_UI_CALLBACK");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(registrar.RegisterNamedMessage("CORVANE_INVOKE_UI_CALLBACK"), id);
  EXPECT_NE(registrar.RegisterNamedMessage("OTHER"), id);

  std::vector<unsigned> seen;
  bool onUi = true;
  int delegateId = registrar.RegisterTopLevelWindowProcDelegate(
      [&](NativeWindowHandle window, unsigned message, uintptr_t, intptr_t)
          -> std::optional<intptr_t> {
        onUi = onUi && loop.IsUiThread() && window == view.window;
        // Other messages return nothing so that they pass on; on Windows the window also receives
        // system messages.
        if (message != id) return std::nullopt;
        seen.push_back(message);
        return 0;
      });
  EXPECT_NE(delegateId, 0);
  // Both posts come from a worker, and the join ensures both are queued before the loop runs.
  std::thread worker([&] {
    EXPECT_TRUE(registrar.PostWindowMessage(view.GetNativeWindow(), id, 0, 0));
    EXPECT_TRUE(registrar.PostWindowMessage(view.GetNativeWindow(), id, 0, 0));
  });
  worker.join();
  ASSERT_TRUE(Run([&] { return seen.size() == 2; }));
  EXPECT_TRUE(onUi);

#ifndef _WIN32
  // Without a window the post is refused; this is checked only off Windows.
  EXPECT_FALSE(registrar.PostWindowMessage(nullptr, id, 0, 0));
#endif
  registrar.UnregisterTopLevelWindowProcDelegate(delegateId);
  // With the only delegate unregistered, no one handles the message and the result is empty.
  EXPECT_FALSE(registrar.DispatchWindowMessage(view.window, id, 0, 0).has_value());
#ifdef _WIN32
  // Cleared before scope exit: `registrar` is destroyed before `view`, and DestroyWindow still
  // sends messages to HostWindowProc.
  gRegistrar = nullptr;
#endif
}

class RecordingPlugin : public Plugin {
 public:
  explicit RecordingPlugin(std::vector<int>& log, int n) : log_(log), n_(n) {}
  ~RecordingPlugin() override { log_.push_back(n_); }

 private:
  std::vector<int>& log_;
  int n_;
};

TEST_F(ChannelsTest, RegistrarHandleRoundTripsAndOwnsPlugins) {
  std::vector<int> destroyed;
  {
    PluginRegistrar registrar(hub.pluginSide(), loop, nullptr);
    ChannelsPluginRegistrarRef handle = registrar.handle();
    PluginRegistrar* back = PluginRegistrar::FromHandle(handle);
    ASSERT_EQ(back, &registrar);
    EXPECT_EQ(back->GetView(), nullptr);
    EXPECT_EQ(back->messenger(), &hub.pluginSide());
    back->AddPlugin(std::make_unique<RecordingPlugin>(destroyed, 1));
    back->AddPlugin(std::make_unique<RecordingPlugin>(destroyed, 2));
    EXPECT_TRUE(destroyed.empty());
  }
  // Plug-ins are destroyed newest first, so the one added second (2) is logged before the first
  // (1).
  EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
}

TEST_F(ChannelsTest, DeliveriesQueuedAfterTheHubIsGoneAreDropped) {
  EventLoop otherLoop;
  bool ran = false;
  {
    // The hub delivers through `otherLoop`, which does not run until after the hub is destroyed.
    MessengerHub shortLived(otherLoop);
    MethodChannel(shortLived.pluginSide(), "c")
        .SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
          ran = true;
          r->Success();
        });
    MethodChannel(shortLived.hostSide(), "c").InvokeMethod("m", EncodableValue());
  }
  // The call was queued while the hub existed, but running it now must not reach the handler.
  otherLoop.RunPending();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace channels
