/*
 * Checks StandardCodec with GoogleTest. Values of every kind and size class must survive an encode
 * and decode, and integers must keep their width. Some encodings must match exact bytes, and
 * method calls and both envelope forms must round-trip. Malformed input must throw CodecError with
 * a message that names the problem.
 */
#include "channels/standard_codec.h"

#include <gtest/gtest.h>

#include <limits>

namespace channels {
namespace {

// Encodes and then decodes, so any mismatch between Writer and Reader shows up as an inequality.
EncodableValue RoundTrip(const EncodableValue& value) {
  return StandardCodec::DecodeValue(StandardCodec::EncodeValue(value));
}

TEST(StandardCodec, EveryValueKindSurvivesARoundTrip) {
  const std::vector<EncodableValue> cases = {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(false),
      EncodableValue(int32_t{0}),
      EncodableValue(std::numeric_limits<int32_t>::min()),
      EncodableValue(std::numeric_limits<int32_t>::max()),
      EncodableValue(std::numeric_limits<int64_t>::min()),
      EncodableValue(std::numeric_limits<int64_t>::max()),
      EncodableValue(-0.5),
      EncodableValue(std::numeric_limits<double>::max()),
      EncodableValue(""),
      EncodableValue("وصل شد ✓"),
      EncodableValue(std::string(300, 'x')),     // 16-bit size
      EncodableValue(std::string(70000, 'y')),   // 32-bit size
      EncodableValue(EncodableList{}),
      EncodableValue(EncodableList{"12", int32_t{1}, int64_t{1} << 40, 2.25, EncodableValue()}),
      EncodableValue(EncodableMap{{"remark", "سرور"},
                                  {"config", "{}"},
                                  {"proxy_only", false},
                                  {int32_t{7}, EncodableList{EncodableMap{{"deep", 1.5}}}}}),
  };
  for (const auto& value : cases) {
    EXPECT_EQ(RoundTrip(value), value) << ToDebugString(value);
  }
}

TEST(StandardCodec, IntegersKeepTheirWidth) {
  // The width must survive, not just the number: a 32-bit 5 decodes as int32_t and a 64-bit 5 as
  // int64_t.
  EXPECT_TRUE(RoundTrip(EncodableValue(int32_t{5})).If<int32_t>());
  EXPECT_TRUE(RoundTrip(EncodableValue(int64_t{5})).If<int64_t>());
  EXPECT_EQ(RoundTrip(EncodableValue(int64_t{5})).LongValue(), 5);
}

TEST(StandardCodec, KnownEncodings) {
  // Bytes fixed by the wire format: a peer written elsewhere reads them the same way.
  EXPECT_EQ(StandardCodec::EncodeValue(EncodableValue("ab")), (ByteMessage{7, 2, 'a', 'b'}));
  // Tag 3, then the 32-bit value in little-endian order.
  EXPECT_EQ(StandardCodec::EncodeValue(EncodableValue(int32_t{1})), (ByteMessage{3, 1, 0, 0, 0}));
  // A double is aligned to 8 bytes from the message start.
  EXPECT_EQ(StandardCodec::EncodeValue(EncodableValue(EncodableList{1.0})).size(), 2u + 6u + 8u);
  ByteMessage big = StandardCodec::EncodeValue(EncodableValue(std::string(300, 'x')));
  EXPECT_EQ(big[1], 254);
  // 300 is 0x012C, stored after the 254 prefix as 0x2C and then 0x01.
  EXPECT_EQ(big[2] | (big[3] << 8), 300);
}

TEST(StandardCodec, MethodCallsAndEnvelopes) {
  MethodCall call{"startVless", EncodableMap{{"remark", "r"}, {"config", "{}"}}};
  MethodCall decoded = StandardCodec::DecodeMethodCall(StandardCodec::EncodeMethodCall(call));
  EXPECT_EQ(decoded.method, "startVless");
  EXPECT_EQ(decoded.arguments, call.arguments);

  Envelope ok = StandardCodec::DecodeEnvelope(StandardCodec::EncodeSuccessEnvelope(false));
  EXPECT_FALSE(ok.isError);
  EXPECT_EQ(ok.result, EncodableValue(false));

  Envelope error = StandardCodec::DecodeEnvelope(StandardCodec::EncodeErrorEnvelope(
      "INVALID_ARGUMENTS", std::string("Missing remark or config"), EncodableValue(), "trace"));
  EXPECT_TRUE(error.isError);
  EXPECT_EQ(error.errorCode, "INVALID_ARGUMENTS");
  EXPECT_EQ(error.errorMessage, "Missing remark or config");
  EXPECT_TRUE(error.errorDetails.IsNull());
  EXPECT_EQ(error.stackTrace, "trace");

  // With no message, no stack trace and non-null details, both optional fields decode as empty.
  Envelope bare = StandardCodec::DecodeEnvelope(
      StandardCodec::EncodeErrorEnvelope("E", std::nullopt, EncodableValue(int32_t{3})));
  EXPECT_FALSE(bare.errorMessage.has_value());
  EXPECT_FALSE(bare.stackTrace.has_value());
  EXPECT_EQ(bare.errorDetails, EncodableValue(int32_t{3}));
}

TEST(StandardCodec, MalformedBytesGiveAClearError) {
  struct Case {
    const char* name;
    ByteMessage bytes;
    const char* expected;  // part of the error text
  };
  ByteMessage deep;
  // Each pair is a list tag with size 1, so the bytes describe 100000 nested lists ending in a
  // null; Reader must stop at its depth limit instead of recursing that far.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {12, 1});
  deep.push_back(0);
  // The 32-bit case asks for 0x7fffffff elements, and the map case for two entries with only two
  // bytes left. Both fail the size check before anything is allocated.
  const std::vector<Case> cases = {
      {"empty", {}, "truncated"},
      {"unknown type", {42}, "unsupported value type 42"},
      {"short int32", {3, 1, 2}, "truncated"},
      {"string longer than message", {7, 10, 'a'}, "truncated"},
      {"32-bit size beyond message", {12, 255, 0xff, 0xff, 0xff, 0x7f}, "truncated"},
      {"map without values", {13, 2, 0, 0}, "truncated"},
      {"trailing bytes", {0, 0}, "trailing"},
      {"nesting bomb", deep, "nesting deeper"},
  };
  for (const auto& c : cases) {
    try {
      StandardCodec::DecodeValue(c.bytes);
      ADD_FAILURE() << c.name << ": decoded without error";
    } catch (const CodecError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  EXPECT_THROW(StandardCodec::DecodeMethodCall({3, 1, 0, 0, 0, 0}), CodecError);  // name not text
  // Kind byte 2 is neither success nor error.
  EXPECT_THROW(StandardCodec::DecodeEnvelope({2}), CodecError);
  // An error envelope whose code is a 32-bit integer rather than a string.
  EXPECT_THROW(StandardCodec::DecodeEnvelope({1, 3, 1, 0, 0, 0, 0, 0}), CodecError);
}

}  // namespace
}  // namespace channels
