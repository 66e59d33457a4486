// Cleaning of a configuration tree before it is written for the core.
#pragma once

#include "corvane/url/json.h"
#include "corvane/url/xray_config.h"

namespace corvane::url {

// A new, cleaned copy of the value, or null when nothing is left:
// - objects and arrays drop entries that are null after cleaning and vanish when left empty;
// - "xHTTPSettings", "httpUpgradeSettings" and "splitHTTPSettings" move to "xhttpSettings",
//   "httpupgradeSettings" and "splithttpSettings" (a canonical key already there wins);
// - a "network" text is lower-cased;
// - every "allowInsecure" key is removed, so certificate checks cannot be switched off.
// Empty texts, false and 0 stay. Throws ArgumentError for trees nested deeper than
// kMaxJsonDepth.
Json sanitizeXrayJson(const Json& value);
// The same, moving texts and numbers out of the given tree instead of copying them.
Json sanitizeXrayJson(Json&& value);
Json sanitizeXrayJson(const XrayJsonModel& model);

// The compact text the core is started with: validated, sanitised, no indentation.
// Throws ArgumentError like XrayConfigValidator::validateJsonString.
std::string compactXrayJson(std::string_view text);

}  // namespace corvane::url
