// Reading values out of a Clash proxy map or a sing-box outbound map, leniently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane/url/json.h"

namespace corvane::url {

// The text form of a value: a string as it is, numbers and flags as written, null as nothing.
std::optional<std::string> textFormOf(const Json& value);

class ProxyValues {
 public:
  explicit ProxyValues(const Json& map) : map_(map) {}

  // The value's text form when present and not empty.
  std::optional<std::string> text(const char* key) const;
  // An integer value, else the text form read as an integer.
  std::optional<int64_t> integer(const char* key) const;
  // A boolean value; a text is true when it equals "true" in any case, false otherwise.
  std::optional<bool> flag(const char* key) const;
  // The value when it is a map (an empty object stands for none).
  const Json* map(const char* key) const;
  std::optional<std::string> firstText(std::initializer_list<const char*> keys) const;
  std::optional<int64_t> firstInteger(std::initializer_list<const char*> keys) const;
  const Json* firstMap(std::initializer_list<const char*> keys) const;
  const Json* value(const char* key) const;

 private:
  const Json& map_;
};

// A list gives its elements' text forms joined with ","; anything else its non-empty text form.
std::optional<std::string> textOrList(const Json* value);
// A list gives its non-empty elements; a text is split at commas, pieces trimmed, empty ones
// dropped. Nothing when that leaves nothing.
std::optional<std::vector<std::string>> listOfTexts(const Json* value);
// A map of the text forms of the entries whose text form is not empty; nothing for a value that
// is not a map or when no entry is left.
std::optional<Json> textMapOf(const Json* value);

}  // namespace corvane::url
