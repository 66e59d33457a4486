// Any text through the validator; what passes must sanitise and write.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "corvane/url/errors.h"
#include "corvane/url/sanitize.h"
#include "corvane/url/xray_config_validator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    // Whatever the validator accepts must also survive sanitising and writing.
    corvane::url::Json config = corvane::url::XrayConfigValidator().validateJsonString(text);
    (void)corvane::url::writeJson(corvane::url::sanitizeXrayJson(config));
  } catch (const corvane::url::ArgumentError&) {
  }
  return 0;
}
