// Subscriptions that may hold many servers: Xray JSON (one document or an array), sing-box JSON,
// share links one per line, the same as a Base64 body, and Clash YAML with a "proxies" list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/url/corvane_url.h"

namespace corvane::url {

// Makes the entry of a whole JSON document (XrayJsonConfig for the facade).
using DocumentMaker = std::function<std::unique_ptr<CorvaneURL>(const std::string& json_text)>;

class VlessSubscriptionParser {
 public:
  // A non-empty list of entries in the order of the source. Throws ArgumentError
  // "subscription is empty" or "subscription is invalid or unsupported"; an entry that
  // converts but is refused by its parser fails the whole call with that entry's error.
  // Entries that cannot be converted (a required field missing, an unsupported type) are
  // skipped.
  static std::vector<std::unique_ptr<CorvaneURL>> parseMany(std::string_view text,
                                                            const DocumentMaker& maker);
};

}  // namespace corvane::url
