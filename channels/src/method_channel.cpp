/*
 * Carries method calls and their answers over a BinaryMessenger, encoded with StandardCodec.
 * InvokeMethod sends a call and turns the reply bytes into one of the three MethodResponse
 * callbacks. SetMethodCallHandler decodes each incoming call and hands it a MethodResult, which
 * writes at most one reply.
 */
#include "channels/method_channel.h"

namespace channels {

MethodResult::MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}

// A result dropped unanswered still replies, as not implemented, so the caller's callback is not
// left waiting.
MethodResult::~MethodResult() {
  if (!answered_) NotImplemented();
}

void MethodResult::Reply(const ByteMessage& bytes) {
  if (answered_.exchange(true)) return;  // a second answer is ignored
  if (reply_) reply_(bytes);
}

void MethodResult::Success(const EncodableValue& result) {
  Reply(StandardCodec::EncodeSuccessEnvelope(result));
}

void MethodResult::Error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
  Reply(StandardCodec::EncodeErrorEnvelope(code, message, details));
}

// An empty reply is the not-implemented signal; InvokeMethod checks for it before trying to
// decode.
void MethodResult::NotImplemented() { Reply(ByteMessage()); }

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::InvokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodResponse response) {
  auto bytes = StandardCodec::EncodeMethodCall({method, arguments});
  messenger_.Send(name_, bytes, [response = std::move(response)](const ByteMessage& reply) {
    if (reply.empty()) {
      if (response.onNotImplemented) response.onNotImplemented();
      return;
    }
    Envelope envelope;
    // Undecodable reply bytes reach onError with the code channel-error and the codec's message.
    try {
      envelope = StandardCodec::DecodeEnvelope(reply);
    } catch (const CodecError& e) {
      if (response.onError) response.onError("channel-error", std::string(e.what()), {});
      return;
    }
    if (envelope.isError) {
      if (response.onError) {
        response.onError(envelope.errorCode, envelope.errorMessage, envelope.errorDetails);
      }
    } else if (response.onSuccess) {
      response.onSuccess(envelope.result);
    }
  });
}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_.SetMessageHandler(name_, nullptr);
    return;
  }
  messenger_.SetMessageHandler(
      name_, [handler = std::move(handler)](const ByteMessage& message, BinaryReply reply) {
        MethodCall call;
        // A call that fails to decode is answered with an error envelope and never reaches the
        // handler.
        try {
          call = StandardCodec::DecodeMethodCall(message);
        } catch (const CodecError& e) {
          if (reply) {
            reply(StandardCodec::EncodeErrorEnvelope("channel-error", std::string(e.what()), {}));
          }
          return;
        }
        handler(call, std::make_unique<MethodResult>(std::move(reply)));
      });
}

}  // namespace channels
