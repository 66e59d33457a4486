/*
 * Reads loosely typed entries from a JSON object. ProxyValues keeps a reference to the map, so the
 * map must outlive it. A missing key, a null entry or a map that is not an object all count as
 * absent. Each reader starts from value() and then converts what it finds. The first* methods try
 * their keys in the given order and return the first usable result, while textOrList, listOfTexts
 * and textMapOf turn a value that may be a list, a comma-separated text or a map into one shape.
 */
#include "proxy_values.h"

#include "text.h"

namespace corvane::url {

// Null and a discarded value (what a failed non-throwing parse leaves) give nothing; a string
// comes back as it is; anything else is written with writeJson, so 5 gives "5" and true gives
// "true".
std::optional<std::string> textFormOf(const Json& value) {
  if (value.is_null() || value.is_discarded()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  return writeJson(value);
}

const Json* ProxyValues::value(const char* key) const {
  // With a non-object map every lookup is absent, and a null entry counts as missing, so callers
  // only ever see one absent case.
  if (!map_.is_object()) return nullptr;
  auto it = map_.find(key);
  if (it == map_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> ProxyValues::text(const char* key) const {
  const Json* found = value(key);
  if (found == nullptr) return std::nullopt;
  std::optional<std::string> text = textFormOf(*found);
  // An empty text counts as absent, so firstText moves on to its next key instead of stopping at
  // "".
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<int64_t> ProxyValues::integer(const char* key) const {
  const Json* found = value(key);
  if (found == nullptr) return std::nullopt;
  if (found->is_number_integer()) {
    // An unsigned value above INT64_MAX cannot be held in int64_t, so it gives nothing rather than
    // a converted number.
    if (found->is_number_unsigned() && found->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return found->get<int64_t>();
  }
  // Any other value, for example a string "8080" or a float, is left to parseInteger on its text
  // form.
  std::optional<std::string> text = textFormOf(*found);
  return text ? parseInteger(*text) : std::nullopt;
}

std::optional<bool> ProxyValues::flag(const char* key) const {
  const Json* found = value(key);
  if (found == nullptr) return std::nullopt;
  if (found->is_boolean()) return found->get<bool>();
  // Only "true" in any case is true; "1" or "yes" give false, not absent, and numbers give
  // nothing.
  if (found->is_string()) return toLower(found->get_ref<const std::string&>()) == "true";
  return std::nullopt;
}

const Json* ProxyValues::map(const char* key) const {
  const Json* found = value(key);
  return found != nullptr && found->is_object() ? found : nullptr;
}

std::optional<std::string> ProxyValues::firstText(std::initializer_list<const char*> keys) const {
  for (const char* key : keys) {
    if (std::optional<std::string> found = text(key)) return found;
  }
  return std::nullopt;
}

std::optional<int64_t> ProxyValues::firstInteger(std::initializer_list<const char*> keys) const {
  for (const char* key : keys) {
    if (std::optional<int64_t> found = integer(key)) return found;
  }
  return std::nullopt;
}

const Json* ProxyValues::firstMap(std::initializer_list<const char*> keys) const {
  for (const char* key : keys) {
    if (const Json* found = map(key)) return found;
  }
  return nullptr;
}

// A null element still takes a slot as an empty piece, so ["a",null,"b"] gives "a,,b", and an
// empty array gives an empty string rather than nothing.
std::optional<std::string> textOrList(const Json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_array()) {
    std::string joined;
    bool first = true;
    for (const Json& element : *value) {
      if (!first) joined.push_back(',');
      joined += textFormOf(element).value_or("");
      first = false;
    }
    return joined;
  }
  std::optional<std::string> text = textFormOf(*value);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::vector<std::string>> listOfTexts(const Json* value) {
  if (value == nullptr) return std::nullopt;
  std::vector<std::string> list;
  if (value->is_array()) {
    for (const Json& element : *value) {
      std::optional<std::string> text = textFormOf(element);
      if (text && !text->empty()) list.push_back(std::move(*text));
    }
  } else if (value->is_string()) {
    // Trimming runs on the whole text and again on each piece, so " a, ,b " gives ["a","b"]; a
    // value that is neither an array nor a string gives nothing.
    std::string_view text = trim(value->get_ref<const std::string&>());
    for (const std::string& piece : split(text, ',')) {
      std::string_view trimmed = trim(piece);
      if (!trimmed.empty()) list.emplace_back(trimmed);
    }
  }
  if (list.empty()) return std::nullopt;
  return list;
}

std::optional<Json> textMapOf(const Json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  Json map = Json::object();
  // Keys stay as they are; nested maps and arrays are stored as their JSON text, and null or
  // empty-text entries are dropped.
  for (auto it = value->begin(); it != value->end(); ++it) {
    std::optional<std::string> text = textFormOf(it.value());
    if (text && !text->empty()) map[it.key()] = std::move(*text);
  }
  if (map.empty()) return std::nullopt;
  return map;
}

}  // namespace corvane::url
