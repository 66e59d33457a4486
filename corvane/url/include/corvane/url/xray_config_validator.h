// Structural checks of an Xray configuration before it reaches the core.
#pragma once

#include <string_view>

#include "corvane/url/json.h"

namespace corvane::url {

class XrayConfigValidator {
 public:
  // Decodes the text, requires a JSON object, validates it and returns it unchanged (not
  // sanitised). Throws ArgumentError with the message of the first rule that fails.
  Json validateJsonString(std::string_view text) const;

  // Checks sections "log" and "routing", then "inbounds", then "outbounds", in that order, and
  // throws ArgumentError at the first failure. Nothing else is examined.
  void validate(const Json& config) const;
};

}  // namespace corvane::url
