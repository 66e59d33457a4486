/*
 * Builds XrayJsonConfig from a whole Xray JSON document. readDocument parses the trimmed text,
 * keeps the first object of a top-level array, validates it and sanitises it. remark and outbound1
 * then read the stored tree.
 */
#include "corvane/url/xray_json_config.h"

#include "corvane/url/errors.h"
#include "corvane/url/sanitize.h"
#include "corvane/url/xray_config_validator.h"
#include "text.h"

namespace corvane::url {
namespace {

Json readDocument(const std::string& text) {
  std::optional<Json> json = tryParseJson(trim(text));
  if (!json) throw ArgumentError("JSON config is invalid");
  // Only the first element of an array is kept. An empty array, or one that starts with a
  // non-object, fails the object check below.
  if (json->is_array() && !json->empty() && (*json)[0].is_object()) {
    Json first = std::move((*json)[0]);
    json = std::move(first);
  }
  if (!json->is_object()) throw ArgumentError("JSON config is invalid");
  XrayConfigValidator().validate(*json);
  return sanitizeXrayJson(std::move(*json));
}

}  // namespace

XrayJsonConfig::XrayJsonConfig(const std::string& text)
    : CorvaneURL(text), rawConfig_(readDocument(text)) {}

std::string XrayJsonConfig::remark() const {
  // The first non-empty string among these keys, tried in order, wins.
  for (const char* key : {"remarks", "remark", "ps"}) {
    auto it = rawConfig_.find(key);
    if (it != rawConfig_.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return it->get<std::string>();
    }
  }
  return "Xray JSON";
}

Json XrayJsonConfig::outbound1() const { return rawConfig_["outbounds"][0]; }

}  // namespace corvane::url
