// The standard message codec: values, method calls and reply envelopes to bytes and back.
//
// Wire format (little-endian): one type byte, then the payload.
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64 (aligned to 8 bytes from the
//   start of the message), 7 string, 12 list, 13 map.
// Sizes (string bytes, list and map entries): one byte below 254; 254 then uint16;
// 255 then uint32.
// A method call is the method name (string) followed by the arguments.
// A success envelope is byte 0 then the result; an error envelope is byte 1, then code
// (string), message (string or null), details and optionally a stack trace (string or null).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channels/encodable_value.h"

namespace channels {

using ByteMessage = std::vector<uint8_t>;

// Raised when bytes are not a valid encoding. The message says what was wrong and where.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// A decoded reply: either a result, or an error with code, message, details and stack trace.
struct Envelope {
  bool isError = false;
  EncodableValue result;
  std::string errorCode;
  std::optional<std::string> errorMessage;
  EncodableValue errorDetails;
  std::optional<std::string> stackTrace;
};

class StandardCodec {
 public:
  // Deepest nesting of lists and maps accepted when decoding; deeper input is refused
  // instead of exhausting the stack.
  static constexpr int kMaxDepth = 512;

  static ByteMessage EncodeValue(const EncodableValue& value);
  static EncodableValue DecodeValue(const uint8_t* data, size_t size);
  static EncodableValue DecodeValue(const ByteMessage& bytes) {
    return DecodeValue(bytes.data(), bytes.size());
  }

  static ByteMessage EncodeMethodCall(const MethodCall& call);
  static MethodCall DecodeMethodCall(const ByteMessage& bytes);

  static ByteMessage EncodeSuccessEnvelope(const EncodableValue& result);
  static ByteMessage EncodeErrorEnvelope(const std::string& code,
                                         const std::optional<std::string>& message,
                                         const EncodableValue& details,
                                         const std::optional<std::string>& stackTrace = std::nullopt);
  static Envelope DecodeEnvelope(const ByteMessage& bytes);
};

}  // namespace channels
