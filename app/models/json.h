#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace tesmir {

// Backend records are JSON trees whose objects keep the order of their keys.
using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects read from outside. Real replies are a handful of levels
// deep; the limit keeps every recursive walk of a reply (writing it, comparing it) far from the
// stack's end.
inline constexpr int kMaxReplyJsonDepth = 128;

// Reads JSON that comes from outside: a reply, a server function's body, a header. Text that is
// not JSON, or nests deeper than kMaxReplyJsonDepth, reads as a discarded value (is_discarded()),
// as Json::parse does without exceptions. The reader itself never recurses.
Json readJson(std::string_view text);

}  // namespace tesmir
