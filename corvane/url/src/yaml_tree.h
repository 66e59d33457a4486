// YAML read into the JSON tree: maps become objects (keys as text, order kept), sequences
// arrays, plain scalars nulls, flags, integers or reals as YAML's core schema resolves them,
// quoted scalars text.
#pragma once

#include <optional>
#include <string_view>

#include "corvane/url/json.h"

namespace corvane::url {

// Nothing when the text is not YAML, nests deeper than kMaxJsonDepth, or expands (through
// aliases) to much more than the text itself: aliases share nodes in the reader, and copying
// them without a bound would let a few lines grow into gigabytes.
std::optional<Json> readYaml(std::string_view text);

}  // namespace corvane::url
