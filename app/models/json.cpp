#include "models/json.h"

#include <corvane/url/json.h>

#include <optional>
#include <type_traits>

namespace tesmir {

static_assert(std::is_same_v<Json, corvane::url::Json>);
static_assert(kMaxReplyJsonDepth == corvane::url::kMaxJsonDepth);

Json readJson(std::string_view text) {
  // The link library's reader builds the tree from parser events on its own stack of open
  // containers and stops at its depth limit.
  std::optional<Json> value = corvane::url::tryParseJson(text);
  if (!value) return Json(Json::value_t::discarded);
  return std::move(*value);
}

}  // namespace tesmir
