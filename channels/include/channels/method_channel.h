// Method calls over a named channel, encoded with the standard codec. Both ends use it:
// one sets a handler, the other invokes methods.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/binary_messenger.h"

namespace channels {

// The answer to one call. Exactly one of the three may be given, once, from any thread;
// a result destroyed unanswered answers "not implemented".
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply);
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success(const EncodableValue& result = EncodableValue());
  void Error(const std::string& code, const std::string& message = std::string(),
             const EncodableValue& details = EncodableValue());
  void NotImplemented();

 private:
  void Reply(const ByteMessage& bytes);
  BinaryReply reply_;
  std::atomic<bool> answered_{false};
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// What the caller hears back. Each callback may be empty.
struct MethodResponse {
  std::function<void(const EncodableValue& result)> onSuccess;
  std::function<void(const std::string& code, const std::optional<std::string>& message,
                     const EncodableValue& details)>
      onError;
  std::function<void()> onNotImplemented;
};

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }

  // Undecodable replies reach onError with code "channel-error".
  void InvokeMethod(const std::string& method, const EncodableValue& arguments,
                    MethodResponse response = {});

  // Undecodable calls are answered with an error "channel-error" and never reach the handler.
  void SetMethodCallHandler(MethodCallHandler handler);

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace channels
