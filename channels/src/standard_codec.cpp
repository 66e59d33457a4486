/*
 * Serializes EncodableValue trees to bytes and back. Writer appends a type tag and then the
 * payload for each value, recursing into lists and maps. Reader walks the same layout, checking
 * every read against the bytes left and throwing CodecError on input that is short, unknown or
 * nested too deeply. A method call is two values back to back. An envelope starts with a kind
 * byte: 0 is followed by the result, and 1 by the code, message, details and an optional stack
 * trace.
 */
#include "channels/standard_codec.h"

#include <cstring>
#include <limits>

namespace channels {
namespace {

// The tag byte written before each value; any tag not listed here makes Reader::Value throw.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kList = 12,
  kMap = 13,
};

class Writer {
 public:
  explicit Writer(ByteMessage& out) : out_(out) {}

  void Byte(uint8_t b) { out_.push_back(b); }
  template <typename T>
  void Raw(T v) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));  // little-endian hosts only (x86, ARM)
    out_.insert(out_.end(), bytes, bytes + sizeof(T));
  }
  // Sizes below 254 take one byte. Sizes up to 0xffff are 254 followed by a 16-bit count, so 300
  // becomes 254, 0x2C, 0x01. Larger sizes are 255 followed by a 32-bit count.
  void Size(size_t size) {
    if (size < 254) {
      Byte(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
      Byte(254);
      Raw(static_cast<uint16_t>(size));
    } else {
      Byte(255);
      Raw(static_cast<uint32_t>(size));
    }
  }
  // Pads with zero bytes relative to the start of the whole output, so the padding depends on
  // everything written before, including an envelope's kind byte.
  void Align(size_t alignment) {
    while (out_.size() % alignment) Byte(0);
  }
  void String(const std::string& s) {
    Size(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }

  void Value(const EncodableValue& value) {
    struct Visitor {
      Writer& w;
      void operator()(std::monostate) const { w.Byte(kNull); }
      void operator()(bool v) const { w.Byte(v ? kTrue : kFalse); }
      void operator()(int32_t v) const {
        w.Byte(kInt32);
        w.Raw(v);
      }
      void operator()(int64_t v) const {
        w.Byte(kInt64);
        w.Raw(v);
      }
      void operator()(double v) const {
        w.Byte(kFloat64);
        // For a double inside a one-element list, the tag sits at offset 2, five zero bytes
        // follow, and the value starts at offset 8.
        w.Align(8);
        w.Raw(v);
      }
      void operator()(const std::string& v) const {
        w.Byte(kString);
        w.String(v);
      }
      void operator()(const EncodableList& list) const {
        w.Byte(kList);
        w.Size(list.size());
        for (const auto& item : list) w.Value(item);
      }
      void operator()(const EncodableMap& map) const {
        w.Byte(kMap);
        w.Size(map.size());
        for (const auto& [k, v] : map) {
          w.Value(k);
          w.Value(v);
        }
      }
    };
    std::visit(Visitor{*this}, value.variant());
  }

 private:
  ByteMessage& out_;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return pos_ == size_; }

  uint8_t Byte() {
    Need(1, "a byte");
    return data_[pos_++];
  }
  template <typename T>
  T Raw(const char* what) {
    Need(sizeof(T), what);
    T v;
    std::memcpy(&v, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  // Mirrors Writer::Size: a 254 prefix reads a 16-bit count and a 255 prefix reads a 32-bit one.
  size_t Size() {
    uint8_t b = Byte();
    if (b < 254) return b;
    if (b == 254) return Raw<uint16_t>("a 16-bit size");
    return Raw<uint32_t>("a 32-bit size");
  }
  // Moves to the next multiple of alignment counted from the message start, as Writer::Align does;
  // at position 3 with alignment 8 it needs 5 more bytes.
  void Align(size_t alignment) {
    size_t padded = (pos_ + alignment - 1) / alignment * alignment;
    Need(padded - pos_, "alignment padding");
    pos_ = padded;
  }
  std::string String() {
    size_t n = Size();
    Need(n, "string bytes");
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }

  // depth counts the lists and maps that enclose this value; only lists and maps check it, before
  // reading their size.
  EncodableValue Value(int depth = 0) {
    size_t at = pos_;
    uint8_t type = Byte();
    switch (type) {
      case kNull:
        return EncodableValue();
      case kTrue:
        return EncodableValue(true);
      case kFalse:
        return EncodableValue(false);
      case kInt32:
        return EncodableValue(Raw<int32_t>("a 32-bit integer"));
      case kInt64:
        return EncodableValue(Raw<int64_t>("a 64-bit integer"));
      case kFloat64:
        Align(8);
        return EncodableValue(Raw<double>("a double"));
      case kString:
        return EncodableValue(String());
      case kList: {
        CheckDepth(depth, at);
        size_t n = Size();
        // Every element takes at least one byte, so a size beyond the rest is a lie.
        Need(n, "list elements");
        EncodableList list;
        list.reserve(n);
        for (size_t i = 0; i < n; ++i) list.push_back(Value(depth + 1));
        return EncodableValue(std::move(list));
      }
      case kMap: {
        CheckDepth(depth, at);
        size_t n = Size();
        // A key and a value take at least one byte each, hence twice the count.
        Need(n * 2, "map entries");
        EncodableMap map;
        for (size_t i = 0; i < n; ++i) {
          EncodableValue key = Value(depth + 1);
          EncodableValue value = Value(depth + 1);
          // A repeated key keeps the last value read.
          map[std::move(key)] = std::move(value);
        }
        return EncodableValue(std::move(map));
      }
      default:
        throw CodecError("unsupported value type " + std::to_string(type) + " at byte " +
                         std::to_string(at));
    }
  }

  void ExpectEnd(const char* what) {
    if (!AtEnd()) {
      throw CodecError(std::string(what) + " has " + std::to_string(size_ - pos_) +
                       " trailing bytes");
    }
  }

 private:
  // Compares against the bytes left rather than computing pos_ + n, so a huge n read from a size
  // field cannot wrap around.
  void Need(size_t n, const char* what) {
    if (n > size_ - pos_) {
      throw CodecError(std::string("message truncated: expected ") + what + " at byte " +
                       std::to_string(pos_) + " of " + std::to_string(size_));
    }
  }
  static void CheckDepth(int depth, size_t at) {
    if (depth >= StandardCodec::kMaxDepth) {
      throw CodecError("nesting deeper than " + std::to_string(StandardCodec::kMaxDepth) +
                       " at byte " + std::to_string(at));
    }
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Null becomes nullopt and a string gives its text; any other type makes the envelope invalid.
std::optional<std::string> OptionalString(const EncodableValue& value, const char* what) {
  if (value.IsNull()) return std::nullopt;
  if (const auto* s = value.If<std::string>()) return *s;
  throw CodecError(std::string("error envelope: ") + what + " is not a string");
}

}  // namespace

ByteMessage StandardCodec::EncodeValue(const EncodableValue& value) {
  ByteMessage out;
  Writer(out).Value(value);
  return out;
}

EncodableValue StandardCodec::DecodeValue(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  EncodableValue value = reader.Value();
  reader.ExpectEnd("value");
  return value;
}

// No framing beyond the values themselves: the method name as a string value, then the arguments.
ByteMessage StandardCodec::EncodeMethodCall(const MethodCall& call) {
  ByteMessage out;
  Writer w(out);
  w.Value(EncodableValue(call.method));
  w.Value(call.arguments);
  return out;
}

MethodCall StandardCodec::DecodeMethodCall(const ByteMessage& bytes) {
  Reader reader(bytes.data(), bytes.size());
  EncodableValue name = reader.Value();
  const auto* method = name.If<std::string>();
  if (!method) throw CodecError("method call: the method name is not a string");
  MethodCall call{*method, reader.Value()};
  reader.ExpectEnd("method call");
  return call;
}

ByteMessage StandardCodec::EncodeSuccessEnvelope(const EncodableValue& result) {
  ByteMessage out;
  Writer w(out);
  w.Byte(0);
  w.Value(result);
  return out;
}

ByteMessage StandardCodec::EncodeErrorEnvelope(const std::string& code,
                                               const std::optional<std::string>& message,
                                               const EncodableValue& details,
                                               const std::optional<std::string>& stackTrace) {
  ByteMessage out;
  Writer w(out);
  w.Byte(1);
  w.Value(EncodableValue(code));
  w.Value(message ? EncodableValue(*message) : EncodableValue());
  w.Value(details);
  // Written only when given; DecodeEnvelope reads a stack trace only when bytes remain after the
  // details.
  if (stackTrace) w.Value(EncodableValue(*stackTrace));
  return out;
}

Envelope StandardCodec::DecodeEnvelope(const ByteMessage& bytes) {
  Reader reader(bytes.data(), bytes.size());
  Envelope envelope;
  uint8_t kind = reader.Byte();
  if (kind == 0) {
    envelope.result = reader.Value();
  } else if (kind == 1) {
    envelope.isError = true;
    EncodableValue code = reader.Value();
    const auto* codeText = code.If<std::string>();
    if (!codeText) throw CodecError("error envelope: the code is not a string");
    envelope.errorCode = *codeText;
    envelope.errorMessage = OptionalString(reader.Value(), "the message");
    envelope.errorDetails = reader.Value();
    if (!reader.AtEnd()) envelope.stackTrace = OptionalString(reader.Value(), "the stack trace");
  } else {
    throw CodecError("envelope: unknown kind " + std::to_string(kind));
  }
  // Trailing bytes after an envelope of either kind are rejected.
  reader.ExpectEnd("envelope");
  return envelope;
}

}  // namespace channels
