// One parsed server entry: a share link or a whole Xray JSON document.
#pragma once

#include <string>

#include "corvane/url/json.h"
#include "corvane/url/stream_settings.h"

namespace corvane::url {

class CorvaneURL {
 public:
  explicit CorvaneURL(std::string url);
  virtual ~CorvaneURL() = default;
  CorvaneURL(const CorvaneURL&) = delete;
  CorvaneURL& operator=(const CorvaneURL&) = delete;

  // The link or document text this entry was made from.
  const std::string& url() const { return url_; }
  const XrayStreamSettingsBuilder& streamSettingsBuilder() const { return builder_; }

  virtual std::string remark() const = 0;
  virtual std::string address() const = 0;
  virtual int port() const { return 443; }

  // The proxy outbound that the full configuration carries first.
  virtual Json outbound1() const = 0;

  // The complete configuration: the local SOCKS inbound, outbound1, "direct" and "blackhole",
  // sanitised. Built anew on every call. Throws StateError when outbound1 cannot be written.
  virtual Json fullConfiguration() const;

  // fullConfiguration as JSON text indented by two spaces.
  std::string getFullConfiguration() const;

  // What the core is started with: fullConfiguration validated, sanitised and written without
  // indentation. Throws like XrayConfigValidator::validate.
  std::string getCompactConfiguration() const;

 protected:
  // The JSON form of XrayOutbound::proxy with this link's stream settings.
  Json buildProxyOutbound(std::string protocol, Json settings) const;

  XrayStreamSettingsBuilder builder_;

 private:
  std::string url_;
};

}  // namespace corvane::url
