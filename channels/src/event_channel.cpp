/*
 * Streams events over a named channel on top of method calls. The producer side installs a
 * StreamHandler through SetStreamHandler. That handler answers "listen" and "cancel" calls and
 * gives OnListen a sink, which sends success or error envelopes on the same channel name, or an
 * empty message for end of stream. The consumer side calls Listen, which installs a raw message
 * handler that decodes those envelopes into callbacks, then sends "listen". The returned
 * StreamSubscription shares a State with that handler and sends "cancel" at most once, on Cancel,
 * move assignment or destruction.
 */
#include "channels/event_channel.h"

#include <atomic>

#include "channels/method_channel.h"

namespace channels {
namespace {

// Producer-side sink handed to OnListen; each call becomes one message on the channel name, and
// the consumer handler in Listen reads an empty message as the end of the stream.
class MessengerEventSink : public EventSink {
 public:
  MessengerEventSink(BinaryMessenger& messenger, std::string name)
      : messenger_(messenger), name_(std::move(name)) {}

  void Success(const EncodableValue& event) override {
    messenger_.Send(name_, StandardCodec::EncodeSuccessEnvelope(event));
  }
  void Error(const std::string& code, const std::string& message,
             const EncodableValue& details) override {
    messenger_.Send(name_, StandardCodec::EncodeErrorEnvelope(code, message, details));
  }
  void EndOfStream() override { messenger_.Send(name_, ByteMessage()); }

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace

EventChannel::EventChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void EventChannel::SetStreamHandler(std::unique_ptr<StreamHandler> handler) {
  // control is only a temporary wrapper: the handler it installs is stored by the messenger under
  // name_, so it stays in place after control goes out of scope.
  MethodChannel control(messenger_, name_);
  if (!handler) {
    control.SetMethodCallHandler(nullptr);
    return;
  }
  // The handler moves into a shared_ptr so that the lambda capturing it can be copied; the lambda
  // holds a messenger pointer and a copy of the name, never a pointer to this EventChannel.
  std::shared_ptr<StreamHandler> shared(std::move(handler));
  // Shared across calls, set only by a successful OnListen and cleared by cancel, so the handler
  // knows whether a stream is open.
  auto listening = std::make_shared<bool>(false);
  BinaryMessenger* messenger = &messenger_;
  std::string name = name_;
  control.SetMethodCallHandler([shared, listening, messenger, name](
                                   const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "listen") {
      // A second listen replaces the first stream, as if it had been cancelled.
      if (*listening) shared->OnCancel(EncodableValue());
      auto error =
          shared->OnListen(call.arguments, std::make_unique<MessengerEventSink>(*messenger, name));
      *listening = !error;
      if (error) {
        result->Error(error->code, error->message, error->details);
      } else {
        result->Success();
      }
    } else if (call.method == "cancel") {
      // A cancel without a successful listen before it is refused, and OnCancel is not called.
      if (!*listening) {
        result->Error("error", "No active stream to cancel");
        return;
      }
      *listening = false;
      auto error = shared->OnCancel(call.arguments);
      if (error) {
        result->Error(error->code, error->message, error->details);
      } else {
        result->Success();
      }
    } else {
      result->NotImplemented();
    }
  });
}

// The message handler installed by Listen holds only a weak_ptr to this, so once no
// StreamSubscription owns it, incoming events are dropped.
struct StreamSubscription::State {
  BinaryMessenger* messenger = nullptr;
  std::string name;
  // Goes from true to false at most once; the exchange in Cancel lets only the first caller send
  // "cancel".
  std::atomic<bool> active{true};
};

StreamSubscription::~StreamSubscription() { Cancel(); }

// Cancels the stream held now before taking over other's state; the moved-from shared_ptr leaves
// other empty, so its destructor sends nothing.
StreamSubscription& StreamSubscription::operator=(StreamSubscription&& other) noexcept {
  if (this != &other) {
    Cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

bool StreamSubscription::active() const { return state_ && state_->active; }

// With no state or an already finished stream, onCancelled runs at once, so the caller is called
// back either way. Otherwise it runs when the reply to "cancel" arrives, whatever kind it is.
void StreamSubscription::Cancel(std::function<void()> onCancelled) {
  if (!state_ || !state_->active.exchange(false)) {
    if (onCancelled) onCancelled();
    return;
  }
  MethodResponse response;
  if (onCancelled) {
    // The producer's answer, whatever it is, means it has stopped.
    response.onSuccess = [onCancelled](const EncodableValue&) { onCancelled(); };
    response.onError = [onCancelled](const std::string&, const std::optional<std::string>&,
                                     const EncodableValue&) { onCancelled(); };
    response.onNotImplemented = onCancelled;
  }
  MethodChannel(*state_->messenger, state_->name)
      .InvokeMethod("cancel", EncodableValue(), std::move(response));
}

StreamSubscription EventChannel::Listen(
    const EncodableValue& arguments, EventCallbacks callbacks,
    std::function<void(const std::string&, const std::optional<std::string>&)> onListenError) {
  StreamSubscription subscription;
  subscription.state_ = std::make_shared<StreamSubscription::State>();
  subscription.state_->messenger = &messenger_;
  subscription.state_->name = name_;
  std::weak_ptr<StreamSubscription::State> weak = subscription.state_;

  // Installed before "listen" is sent, so events the producer emits while handling listen already
  // find a handler.
  messenger_.SetMessageHandler(
      name_, [weak, callbacks = std::move(callbacks)](const ByteMessage& message, BinaryReply) {
        auto state = weak.lock();
        if (!state || !state->active) return;
        // An empty message is the producer's end of stream; marking the state inactive means a
        // later Cancel sends nothing.
        if (message.empty()) {
          state->active = false;
          if (callbacks.onDone) callbacks.onDone();
          return;
        }
        Envelope envelope;
        // A message that fails to decode is reported through onError but does not end the stream.
        try {
          envelope = StandardCodec::DecodeEnvelope(message);
        } catch (const CodecError& e) {
          if (callbacks.onError) callbacks.onError("channel-error", std::string(e.what()), {});
          return;
        }
        if (envelope.isError) {
          if (callbacks.onError) {
            callbacks.onError(envelope.errorCode, envelope.errorMessage, envelope.errorDetails);
          }
        } else if (callbacks.onEvent) {
          callbacks.onEvent(envelope.result);
        }
      });

  MethodResponse response;
  // Without onListenError, failures of the listen call are ignored; a successful reply never has a
  // callback.
  if (onListenError) {
    response.onError = [onListenError](const std::string& code,
                                       const std::optional<std::string>& message,
                                       const EncodableValue&) { onListenError(code, message); };
    // An empty reply means not implemented; the hub also answers that way when the other end has
    // no handler for the channel.
    response.onNotImplemented = [onListenError] {
      onListenError("error", std::string("No stream handler"));
    };
  }
  MethodChannel(messenger_, name_).InvokeMethod("listen", arguments, std::move(response));
  return subscription;
}

}  // namespace channels
