// A stream of events over a named channel. The producing end installs a stream handler
// and gets an event sink when the other end listens; the listening end receives the
// events. Wire: "listen"/"cancel" method calls toward the producer, success or error
// envelopes toward the listener, and an empty message for the end of the stream.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/binary_messenger.h"

namespace channels {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Thread-safe; the event reaches the listener on the UI thread, in order.
  virtual void Success(const EncodableValue& event = EncodableValue()) = 0;
  virtual void Error(const std::string& code, const std::string& message = std::string(),
                     const EncodableValue& details = EncodableValue()) = 0;
  virtual void EndOfStream() = 0;
};

struct StreamHandlerError {
  std::string code;
  std::string message;
  EncodableValue details;
};

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  virtual std::unique_ptr<StreamHandlerError> OnListen(const EncodableValue& arguments,
                                                       std::unique_ptr<EventSink> events) = 0;
  virtual std::unique_ptr<StreamHandlerError> OnCancel(const EncodableValue& arguments) = 0;
};

// A stream handler built from two functions.
class StreamHandlerFunctions : public StreamHandler {
 public:
  using OnListenFn = std::function<std::unique_ptr<StreamHandlerError>(
      const EncodableValue&, std::unique_ptr<EventSink>)>;
  using OnCancelFn = std::function<std::unique_ptr<StreamHandlerError>(const EncodableValue&)>;
  StreamHandlerFunctions(OnListenFn onListen, OnCancelFn onCancel)
      : onListen_(std::move(onListen)), onCancel_(std::move(onCancel)) {}
  std::unique_ptr<StreamHandlerError> OnListen(const EncodableValue& arguments,
                                               std::unique_ptr<EventSink> events) override {
    return onListen_ ? onListen_(arguments, std::move(events)) : nullptr;
  }
  std::unique_ptr<StreamHandlerError> OnCancel(const EncodableValue& arguments) override {
    return onCancel_ ? onCancel_(arguments) : nullptr;
  }

 private:
  OnListenFn onListen_;
  OnCancelFn onCancel_;
};

// What the listening end hears. Each callback may be empty.
struct EventCallbacks {
  std::function<void(const EncodableValue& event)> onEvent;
  std::function<void(const std::string& code, const std::optional<std::string>& message,
                     const EncodableValue& details)>
      onError;
  std::function<void()> onDone;
};

// The listening end's hold on a stream. Cancel (or destruction) stops delivery at once
// and tells the producer; `onCancelled` runs when the producer has answered.
class StreamSubscription {
 public:
  StreamSubscription() = default;
  ~StreamSubscription();
  StreamSubscription(StreamSubscription&&) noexcept = default;
  StreamSubscription& operator=(StreamSubscription&& other) noexcept;
  StreamSubscription(const StreamSubscription&) = delete;
  StreamSubscription& operator=(const StreamSubscription&) = delete;

  bool active() const;
  void Cancel(std::function<void()> onCancelled = nullptr);

 private:
  friend class EventChannel;
  struct State;
  std::shared_ptr<State> state_;
};

class EventChannel {
 public:
  EventChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }

  // Producer end. A null handler stops answering "listen".
  void SetStreamHandler(std::unique_ptr<StreamHandler> handler);

  // Listening end. One listener per channel at a time: a new Listen replaces the
  // message handler of an earlier one. `onListenError` hears a refused "listen".
  StreamSubscription Listen(const EncodableValue& arguments, EventCallbacks callbacks,
                            std::function<void(const std::string& code,
                                               const std::optional<std::string>& message)>
                                onListenError = nullptr);

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace channels
