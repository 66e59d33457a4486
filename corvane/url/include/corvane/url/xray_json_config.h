// A whole Xray JSON document used as one entry.
#pragma once

#include <string>

#include "corvane/url/corvane_url.h"

namespace corvane::url {

class XrayJsonConfig : public CorvaneURL {
 public:
  // Reads a JSON object, or the first element of a non-empty array of objects, validates and
  // sanitises it. Throws ArgumentError("JSON config is invalid") or the validator's error.
  explicit XrayJsonConfig(const std::string& text);

  // The first non-empty text among "remarks", "remark" and "ps", else "Xray JSON".
  std::string remark() const override;
  // The document is not searched for a server.
  std::string address() const override { return ""; }
  // The first outbound of the document.
  Json outbound1() const override;
  // The document itself; no template is applied.
  Json fullConfiguration() const override { return rawConfig_; }
  const Json& rawConfig() const { return rawConfig_; }

 private:
  Json rawConfig_;
};

}  // namespace corvane::url
