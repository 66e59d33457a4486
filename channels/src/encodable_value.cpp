/*
 * Implements EncodableValue's comparisons, map lookup and debug printing. Equality and ordering
 * first compare which variant alternative is held, then visit the shared type, recursing through
 * lists and maps. ToDebugString walks the value with a recursive visitor.
 */
#include "channels/encodable_value.h"

#include <algorithm>
#include <sstream>
#include <type_traits>

namespace channels {

// An int32 is widened; for any type other than int32 or int64, Get throws std::bad_variant_access.
int64_t EncodableValue::LongValue() const {
  if (const auto* v = If<int32_t>()) return *v;
  return Get<int64_t>();
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  // Different alternatives are never equal, so int32 1 and int64 1 compare unequal.
  if (a.value_.index() != b.value_.index()) return false;
  return std::visit(
      [&b](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.value_);
        if constexpr (std::is_same_v<T, EncodableList>) {
          // The four-iterator form of std::equal also requires equal lengths.
          return std::equal(x.begin(), x.end(), y.begin(), y.end());
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          // Both maps are sorted by operator<, so entries can be compared in step once the sizes
          // match.
          return x.size() == y.size() &&
                 std::equal(x.begin(), x.end(), y.begin(), [](const auto& l, const auto& r) {
                   return l.first == r.first && l.second == r.second;
                 });
        } else if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else {
          return x == y;
        }
      },
      a.value_);
}

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  // Type order follows the variant: null, bool, int32, int64, double, string, list, map. So int32
  // 5 sorts before int64 0.
  if (a.value_.index() != b.value_.index()) return a.value_.index() < b.value_.index();
  return std::visit(
      [&b](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.value_);
        if constexpr (std::is_same_v<T, EncodableList>) {
          // A list that is a prefix of another sorts first, e.g. [1] before [1, 2].
          return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          return std::lexicographical_compare(
              x.begin(), x.end(), y.begin(), y.end(), [](const auto& l, const auto& r) {
                // Entries are ordered by key first; values decide only between equal keys.
                if (l.first < r.first) return true;
                if (r.first < l.first) return false;
                return l.second < r.second;
              });
        } else if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else {
          return x < y;
        }
      },
      a.value_);
}

const EncodableValue* EncodableValue::Find(const std::string& key) const {
  const auto* map = If<EncodableMap>();
  if (!map) return nullptr;
  // The key is wrapped as a string value, so a map keyed by int32 1 is not found with "1".
  auto it = map->find(EncodableValue(key));
  return it == map->end() ? nullptr : &it->second;
}

namespace {

// Recurses through nested lists and maps. Strings are printed between double quotes exactly as
// they are, with no escaping.
void Write(std::ostringstream& out, const EncodableValue& value) {
  struct Visitor {
    std::ostringstream& out;
    void operator()(std::monostate) const { out << "null"; }
    void operator()(bool v) const { out << (v ? "true" : "false"); }
    void operator()(int32_t v) const { out << v; }
    void operator()(int64_t v) const { out << v; }
    // Doubles use the stream's default formatting, which is six significant digits.
    void operator()(double v) const { out << v; }
    void operator()(const std::string& v) const { out << '"' << v << '"'; }
    void operator()(const EncodableList& list) const {
      out << '[';
      for (size_t i = 0; i < list.size(); ++i) {
        if (i) out << ", ";
        Write(out, list[i]);
      }
      out << ']';
    }
    void operator()(const EncodableMap& map) const {
      out << '{';
      bool first = true;
      // Entries print in the map's key order, as set by operator<.
      for (const auto& [k, v] : map) {
        if (!first) out << ", ";
        first = false;
        Write(out, k);
        out << ": ";
        Write(out, v);
      }
      out << '}';
    }
  };
  std::visit(Visitor{out}, value.variant());
}

}  // namespace

std::string ToDebugString(const EncodableValue& value) {
  std::ostringstream out;
  Write(out, value);
  return out.str();
}

}  // namespace channels
