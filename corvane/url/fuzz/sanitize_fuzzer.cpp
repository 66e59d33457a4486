// Any JSON through the sanitiser. Cleaning is idempotent: a cleaned tree cleans to itself, and
// no "allowInsecure" key or alias spelling is left in it. Cleaning a copy and cleaning a handed
// over tree in place give the same result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "corvane/url/errors.h"
#include "corvane/url/json.h"
#include "corvane/url/sanitize.h"

namespace {

bool hasRemovedKey(const corvane::url::Json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      const std::string& key = it.key();
      if (key == "allowInsecure" || key == "xHTTPSettings" || key == "httpUpgradeSettings" ||
          key == "splitHTTPSettings" || hasRemovedKey(it.value())) {
        return true;
      }
    }
  } else if (value.is_array()) {
    for (const auto& element : value) {
      if (hasRemovedKey(element)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<corvane::url::Json> json = corvane::url::tryParseJson(text);
  if (!json) return 0;
  corvane::url::Json clean = corvane::url::sanitizeXrayJson(*json);
  if (hasRemovedKey(clean)) std::abort();
  if (corvane::url::sanitizeXrayJson(clean) != clean) std::abort();
  corvane::url::Json owned = *json;
  if (corvane::url::sanitizeXrayJson(std::move(owned)) != clean) std::abort();
  (void)corvane::url::writeJson(clean, 2);
  return 0;
}
