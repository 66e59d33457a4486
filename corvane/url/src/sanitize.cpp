#include "corvane/url/sanitize.h"

#include <array>
#include <string>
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

Json sanitizeValue(const Json& value, int depth);

// Entries are appended to the underlying list directly: the source keys are already unique,
// and this keeps large objects linear.
void appendEntry(Json& object, const std::string& key, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
}

Json sanitizeObject(const Json& object, int depth) {
  std::array<const Json*, kAliases.size()> alias_values{};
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
      appendEntry(result, key, toLower(it.value().get_ref<const std::string&>()));
      continue;
    }
    Json clean = sanitizeValue(it.value(), depth + 1);
    if (!clean.is_null()) appendEntry(result, key, std::move(clean));
  }
  // An alias moves to the end under its canonical name unless that name is already there.
  for (size_t row = 0; row < kAliases.size(); ++row) {
    if (alias_values[row] == nullptr || has_canonical[row]) continue;
    Json clean = sanitizeValue(*alias_values[row], depth + 1);
    if (!clean.is_null())
      appendEntry(result, std::string(kAliases[row].canonical), std::move(clean));
  }
  return result.empty() ? Json() : result;
}

Json sanitizeValue(const Json& value, int depth) {
  if (depth > kMaxJsonDepth) {
    throw ArgumentError("JSON is nested more than " + std::to_string(kMaxJsonDepth) +
                        " levels deep");
  }
  if (value.is_object()) return sanitizeObject(value, depth);
  if (value.is_array()) {
    Json result = Json::array();
    for (const Json& element : value) {
      Json clean = sanitizeValue(element, depth + 1);
      if (!clean.is_null()) result.push_back(std::move(clean));
    }
    return result.empty() ? Json() : result;
  }
  return value;
}

}  // namespace

Json sanitizeXrayJson(const Json& value) { return sanitizeValue(value, 0); }

Json sanitizeXrayJson(const XrayJsonModel& model) { return sanitizeValue(model.toJson(), 0); }

std::string compactXrayJson(std::string_view text) {
  Json config = XrayConfigValidator().validateJsonString(text);
  return writeJson(sanitizeXrayJson(config));
}

}  // namespace corvane::url
