// Any text through Corvane::parse and on to both written forms of its configuration.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvane/url/corvane.h"
#include "corvane/url/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto entry = corvane::url::Corvane::parse(text);
    (void)entry->remark();
    (void)entry->address();
    (void)entry->port();
    (void)entry->getFullConfiguration();
    (void)entry->getCompactConfiguration();
  } catch (const corvane::url::Error&) {
    // Refused input is expected; anything else escaping is a fault.
  }
  return 0;
}
