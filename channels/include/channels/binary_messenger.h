// Byte messages between the two ends of the channels: the application module (host side)
// and the native plug-ins (plug-in side). Each end sets handlers per channel name;
// a message sent by one end reaches the handler the other end set for that name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "channels/standard_codec.h"

namespace channels {

// Answers one message. An empty reply means "no handler" / "not implemented".
// May be called once, from any thread.
using BinaryReply = std::function<void(const ByteMessage& reply)>;
using BinaryMessageHandler = std::function<void(const ByteMessage& message, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;
  // Thread-safe. The other end's handler runs on the UI thread; `reply`, when given,
  // also runs on the UI thread. A message to a channel without a handler gets an empty reply.
  virtual void Send(const std::string& channel, const ByteMessage& message,
                    BinaryReply reply = nullptr) = 0;
  // UI thread only. A null handler removes the channel's handler.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

class TaskRunner;

// The pair of ends that sits between the application module and the plug-ins.
// Every delivery goes through the UI task runner, so handlers and replies run on the UI
// thread in the order they were sent, whichever thread sent them.
class MessengerHub {
 public:
  explicit MessengerHub(TaskRunner& uiRunner);
  ~MessengerHub();
  MessengerHub(const MessengerHub&) = delete;
  MessengerHub& operator=(const MessengerHub&) = delete;

  BinaryMessenger& hostSide();
  BinaryMessenger& pluginSide();

 private:
  struct State;
  class End;
  std::shared_ptr<State> state_;
  std::unique_ptr<End> host_;
  std::unique_ptr<End> plugin_;
};

}  // namespace channels
