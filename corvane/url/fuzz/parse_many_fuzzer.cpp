// Any text through the subscription parser; every entry must write its configuration or refuse
// with one of the library's errors.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& entry : corvane::url::Corvane::parseMany(text)) {
      try {
        (void)entry->getCompactConfiguration();
      } catch (const corvane::url::Error&) {
      }
    }
  } catch (const corvane::url::Error&) {
  }
  return 0;
}
