/*
 * Converts YAML text into the JSON tree. readYaml loads the text with yaml-cpp, and convert walks
 * the result recursively while drawing on one shared Budget of nodes and scalar and key bytes.
 * Exceeding the depth limit or the budget throws TooLarge, which readYaml turns into nothing, just
 * as it does YAML parse errors. Untagged plain scalars are typed by plainScalar, and maps keep the
 * order in which keys first appear.
 */
#include "yaml_tree.h"

#include <cmath>
#include <string>
#include <unordered_map>

#include <yaml-cpp/yaml.h>

#include "text.h"

namespace corvane::url {
namespace {

// How much a document may expand beyond its own size before it is refused.
constexpr size_t kExpansionFactor = 2;
// 1 << 20 is 1048576, so a 100-byte document gets 200 + 1048576 nodes and the same number of
// bytes.
constexpr size_t kExpansionAllowance = 1 << 20;

struct Budget {
  size_t nodes;
  size_t bytes;
};

// Used only to unwind the recursion; readYaml catches it.
class TooLarge {};

// Accepts one optional sign followed by at least one digit, so "+" and "" are false while "007" is
// true.
bool isDecimalInteger(std::string_view text) {
  size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Needs at least one digit before or after the point, and an exponent needs digits of its own:
// "1.", ".5" and "1e3" pass, while ".", "1e" and "e5" fail.
bool isFloat(std::string_view text) {
  size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

// A plain scalar resolved as YAML 1.2's core schema does.
Json plainScalar(const std::string& text) {
  // An empty plain scalar, as in "key:", also becomes null.
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
    return Json();
  }
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  if (isDecimalInteger(text)) {
    // Digits that parseInteger does not turn into a number stay text instead of reaching the
    // real-number check.
    if (std::optional<int64_t> number = parseInteger(text)) return *number;
    return text;
  }
  // Hex goes through parseInteger. When that fails the text falls through, and since 'x' fails
  // isFloat, it ends as text.
  if (startsWith(text, "0x")) {
    if (std::optional<int64_t> number = parseInteger(text)) return *number;
  }
  // The size limit of 23 allows at most 21 octal digits, which is 63 bits, so stoull cannot
  // overflow and the cast stays non-negative.
  if (startsWith(text, "0o") && text.size() > 2 &&
      text.find_first_not_of("01234567", 2) == std::string::npos && text.size() <= 23) {
    return static_cast<int64_t>(std::stoull(text.substr(2), nullptr, 8));
  }
  if (isFloat(text)) {
    // A value such as 1e400 passes isFloat but gives infinity, so it stays text.
    double value = std::strtod(text.c_str(), nullptr);
    if (std::isfinite(value)) return value;
  }
  return text;
}

// Keys that are not scalars are written out as YAML text, and a null key becomes "null".
std::string keyText(const YAML::Node& key) {
  if (key.IsScalar()) return key.Scalar();
  if (key.IsNull()) return "null";
  return YAML::Dump(key);
}

Json convert(const YAML::Node& node, int depth, Budget& budget) {
  // Every visit spends a node, and alias targets are visited each time they are reached, so
  // repeated aliases drain the budget.
  if (depth > kMaxJsonDepth || budget.nodes == 0) throw TooLarge();
  --budget.nodes;
  switch (node.Type()) {
    case YAML::NodeType::Scalar: {
      const std::string& text = node.Scalar();
      if (text.size() > budget.bytes) throw TooLarge();
      budget.bytes -= text.size();
      // Only scalars tagged "?" (plain and untagged) are resolved; quoted or explicitly tagged
      // scalars stay text.
      return node.Tag() == "?" ? plainScalar(text) : Json(text);
    }
    case YAML::NodeType::Sequence: {
      Json array = Json::array();
      for (const YAML::Node& element : node) array.push_back(convert(element, depth + 1, budget));
      return array;
    }
    case YAML::NodeType::Map: {
      Json object = Json::object();
      auto& entries = object.get_ref<Json::object_t&>();
      // Maps each key to its position in entries, so finding a repeated key takes one lookup
      // rather than a scan over every earlier key.
      std::unordered_map<std::string, size_t> index;
      for (auto it = node.begin(); it != node.end(); ++it) {
        std::string key = keyText(it->first);
        // Key bytes count against the same byte budget as scalar text.
        if (key.size() > budget.bytes) throw TooLarge();
        budget.bytes -= key.size();
        // The value is converted before the duplicate check, so a replaced value still spends its
        // share of the budget.
        Json value = convert(it->second, depth + 1, budget);
        auto [found, inserted] = index.emplace(key, entries.size());
        if (inserted) {
          entries.emplace_back(std::move(key), std::move(value));
        } else {
          // A repeated key: the last value wins.
          (entries.begin() + static_cast<std::ptrdiff_t>(found->second))->second = std::move(value);
        }
      }
      return object;
    }
    default:
      // Null and undefined nodes become JSON null.
      return Json();
  }
}

}  // namespace

std::optional<Json> readYaml(std::string_view text) {
  try {
    YAML::Node root = YAML::Load(std::string(text));
    // Node and byte counts start equal and are drained separately.
    Budget budget{kExpansionFactor * text.size() + kExpansionAllowance,
                  kExpansionFactor * text.size() + kExpansionAllowance};
    return convert(root, 0, budget);
  } catch (const YAML::Exception&) {
    return std::nullopt;
  } catch (const TooLarge&) {
    return std::nullopt;
  }
}

}  // namespace corvane::url
