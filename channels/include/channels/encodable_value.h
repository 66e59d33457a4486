// The values that travel over channels: null, bool, 32/64-bit integers, double,
// UTF-8 string, list and map (any value may be a key; strings are what we use).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace channels {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                                      EncodableList, EncodableMap>;

class EncodableValue {
 public:
  EncodableValue() = default;
  EncodableValue(std::monostate) {}
  EncodableValue(bool v) : value_(v) {}
  EncodableValue(int32_t v) : value_(v) {}
  EncodableValue(int64_t v) : value_(v) {}
  EncodableValue(double v) : value_(v) {}
  EncodableValue(std::string v) : value_(std::move(v)) {}
  // Keeps string literals from turning into bool.
  EncodableValue(const char* text) : value_(std::string(text)) {}
  EncodableValue(EncodableList v) : value_(std::move(v)) {}
  EncodableValue(EncodableMap v) : value_(std::move(v)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(value_); }

  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(value_);
  }
  // Pointer to the contained value of type T, or nullptr.
  template <typename T>
  const T* If() const {
    return std::get_if<T>(&value_);
  }
  // The contained value of type T; throws std::bad_variant_access for another type.
  template <typename T>
  const T& Get() const {
    return std::get<T>(value_);
  }

  // Integer of either width, widened to 64 bits. Throws std::bad_variant_access otherwise.
  int64_t LongValue() const;

  // For a map: the value under a string key, or nullptr.
  const EncodableValue* Find(const std::string& key) const;

  const EncodableVariant& variant() const { return value_; }

  // A total order (type first, then value) so that values can be map keys.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b);
  friend bool operator==(const EncodableValue& a, const EncodableValue& b);
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }

 private:
  EncodableVariant value_;
};

// A short, human-readable rendering for logs and test messages.
std::string ToDebugString(const EncodableValue& value);

}  // namespace channels
