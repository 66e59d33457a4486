// The JSON tree every configuration is handled as: objects keep the insertion order of their
// keys, and that order decides the written text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane::url {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that is read. Xray documents are a handful of levels
// deep; the limit keeps every recursive walk (sanitising, writing) far from the stack's end.
inline constexpr int kMaxJsonDepth = 128;

// The decoded value, or nothing when the text is not valid JSON or nests deeper than
// kMaxJsonDepth (then *too_deep is set when given). Parsing takes time linear in the text, also
// for objects with very many keys; a key given twice keeps its first place and its last value.
std::optional<Json> tryParseJson(std::string_view text, bool* too_deep = nullptr);

// Writes the value as JSON text: indent < 0 gives the compact form, otherwise that many spaces
// per level. Bytes that are not valid UTF-8 are written as U+FFFD.
std::string writeJson(const Json& value, int indent = -1);

}  // namespace corvane::url
