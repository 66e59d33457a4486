#include "corvane/url/sanitize.h"

#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "corvane/url/errors.h"
#include "corvane/url/xray_config_validator.h"
#include "text.h"

namespace corvane::url {
namespace {

struct Alias {
  std::string_view alias;
  std::string_view canonical;
};
constexpr std::array<Alias, 3> kAliases = {{
    {"xHTTPSettings", "xhttpSettings"},
    {"httpUpgradeSettings", "httpupgradeSettings"},
    {"splitHTTPSettings", "splithttpSettings"},
}};

// The walk is written once for both kinds of input: Tree is "const Json&" when the caller's
// tree must stay as it is (parts are copied), and "Json" when it was handed over (parts are
// moved).
template <typename Tree>
constexpr bool kMoves = !std::is_reference_v<Tree>;

template <typename Tree>
Json sanitizeValue(std::conditional_t<kMoves<Tree>, Json&, const Json&> value, int depth);

// Entries are appended to the underlying list directly: the source keys are already unique,
// and this keeps large objects linear.
void appendEntry(Json& object, const std::string& key, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

template <typename Tree>
Json sanitizeObject(std::conditional_t<kMoves<Tree>, Json&, const Json&> object, int depth) {
  using Entry = std::conditional_t<kMoves<Tree>, Json, const Json>;
  std::array<Entry*, kAliases.size()> alias_values{};
  std::array<bool, kAliases.size()> has_canonical{};
  Json result = Json::object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    bool is_alias = false;
    for (size_t row = 0; row < kAliases.size(); ++row) {
      if (key == kAliases[row].alias) {
        alias_values[row] = &it.value();
        is_alias = true;
      }
      if (key == kAliases[row].canonical) has_canonical[row] = true;
    }
    if (is_alias || key == "allowInsecure") continue;
    if (key == "network" && it.value().is_string()) {
      appendEntry(result, key, toLower(it.value().template get_ref<const std::string&>()));
      continue;
    }
    Json clean = sanitizeValue<Tree>(it.value(), depth + 1);
    if (!clean.is_null()) appendEntry(result, key, std::move(clean));
  }
  // An alias moves to the end under its canonical name unless that name is already there.
  for (size_t row = 0; row < kAliases.size(); ++row) {
    if (alias_values[row] == nullptr || has_canonical[row]) continue;
    Json clean = sanitizeValue<Tree>(*alias_values[row], depth + 1);
    if (!clean.is_null()) {
      appendEntry(result, std::string(kAliases[row].canonical), std::move(clean));
    }
  }
  return result.empty() ? Json() : result;
}

template <typename Tree>
Json sanitizeValue(std::conditional_t<kMoves<Tree>, Json&, const Json&> value, int depth) {
  if (depth > kMaxJsonDepth) {
    throw ArgumentError("JSON is nested more than " + std::to_string(kMaxJsonDepth) +
                        " levels deep");
  }
  if (value.is_object()) return sanitizeObject<Tree>(value, depth);
  if (value.is_array()) {
    Json result = Json::array();
    for (auto& element : value) {
      Json clean = sanitizeValue<Tree>(element, depth + 1);
      if (!clean.is_null()) result.push_back(std::move(clean));
    }
    return result.empty() ? Json() : result;
  }
  if constexpr (kMoves<Tree>) {
    return std::move(value);
  } else {
    return value;
  }
}

// The same rules applied to a tree this code owns, in place: entries are removed where they
// stand instead of building a new tree. Leaves null where the value vanishes.
void sanitizeInPlace(Json& value, int depth) {
  if (depth > kMaxJsonDepth) {
    throw ArgumentError("JSON is nested more than " + std::to_string(kMaxJsonDepth) +
                        " levels deep");
  }
  if (value.is_array()) {
    auto& array = value.get_ref<Json::array_t&>();
    size_t kept = 0;
    for (size_t i = 0; i < array.size(); ++i) {
      sanitizeInPlace(array[i], depth + 1);
      if (array[i].is_null()) continue;
      if (kept != i) array[kept] = std::move(array[i]);
      ++kept;
    }
    array.resize(kept);
    if (array.empty()) value = nullptr;
    return;
  }
  if (!value.is_object()) return;
  auto& object = value.get_ref<Json::object_t&>();
  std::array<Json, kAliases.size()> moved_aliases;
  std::array<bool, kAliases.size()> has_alias{};
  std::array<bool, kAliases.size()> has_canonical{};
  for (auto it = object.begin(); it != object.end(); ++it) {
    for (size_t row = 0; row < kAliases.size(); ++row) {
      if (it->first == kAliases[row].canonical) has_canonical[row] = true;
    }
  }
  for (auto it = object.begin(); it != object.end();) {
    const std::string& key = it->first;
    bool remove = key == "allowInsecure";
    for (size_t row = 0; row < kAliases.size() && !remove; ++row) {
      if (key != kAliases[row].alias) continue;
      if (!has_canonical[row]) {
        moved_aliases[row] = std::move(it->second);
        has_alias[row] = true;
      }
      remove = true;
    }
    if (!remove) {
      if (key == "network" && it->second.is_string()) {
        it->second = toLower(it->second.get_ref<const std::string&>());
      } else {
        sanitizeInPlace(it->second, depth + 1);
      }
      remove = it->second.is_null();
    }
    it = remove ? object.erase(it) : it + 1;
  }
  // An alias moves to the end under its canonical name unless that name was already there.
  for (size_t row = 0; row < kAliases.size(); ++row) {
    if (!has_alias[row]) continue;
    sanitizeInPlace(moved_aliases[row], depth + 1);
    if (!moved_aliases[row].is_null()) {
      appendEntry(value, std::string(kAliases[row].canonical), std::move(moved_aliases[row]));
    }
  }
  if (object.empty()) value = nullptr;
}

}  // namespace

Json sanitizeXrayJson(const Json& value) { return sanitizeValue<const Json&>(value, 0); }

Json sanitizeXrayJson(Json&& value) {
  Json owned = std::move(value);
  sanitizeInPlace(owned, 0);
  return owned;
}

Json sanitizeXrayJson(const XrayJsonModel& model) { return sanitizeXrayJson(model.toJson()); }

std::string compactXrayJson(std::string_view text) {
  return writeJson(sanitizeXrayJson(XrayConfigValidator().validateJsonString(text)));
}

}  // namespace corvane::url
