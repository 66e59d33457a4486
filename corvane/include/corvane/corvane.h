// The application's way to the VPN core: one facade per connection controller. It forwards
// to the shared platform implementation (the native plug-in over the channels) and hands
// every parsed status event to the callback it was made with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "corvane/url/corvane_url.h"
#include "corvane/vless_platform.h"

namespace corvane {

class Corvane {
 public:
  // A reverse-domain name ending in "tesmir_vpn"; sent to the native side, which ignores it.
  static constexpr const char* kDefaultApplicationId = "ir.tesmir.tesmir_vpn";

  // Uses the shared platform (VlessPlatform::instance()) unless one is given.
  explicit Corvane(VlessStatusCallback statusCallback,
                   std::shared_ptr<VlessPlatform> platform = nullptr,
                   std::string applicationId = kDefaultApplicationId);

  // Subscribes to the status events and initialises the native side.
  QCoro::Task<> initializeVless();
  // Validates and cleans the configuration, then asks for the tunnel mode, or for the
  // system-proxy mode when `proxyOnly` is true. A configuration that fails validation raises
  // the validator's error and nothing is sent.
  QCoro::Task<> startVless(std::string config, std::string remark, bool proxyOnly = false);
  QCoro::Task<> stopVless();
  // The delay of `url` through a throw-away core with this configuration (validated and cleaned
  // like a start's), in milliseconds, or -1.
  QCoro::Task<int> getServerDelay(std::string config, std::string url);
  // The kill switch (VlessPlatform::holdTraffic and the rest).
  QCoro::Task<> holdTraffic(std::string serverName, std::vector<std::string> servers,
                            std::vector<std::string> services);
  QCoro::Task<> releaseTraffic();
  QCoro::Task<bool> isTrafficHeld();
  // The core's version, or "Unknown" (VlessPlatform::getCoreVersion).
  QCoro::Task<std::string> getCoreVersion();

  // One server entry from a share link or a configuration document. Throws ArgumentError.
  static std::unique_ptr<url::CorvaneURL> parse(const std::string& text);

  // The text that is sent: validated, sanitised and written as compact JSON.
  static std::string _normalizeConfigString(const std::string& config);

 private:
  VlessStatusCallback statusCallback_;
  std::shared_ptr<VlessPlatform> platform_;
  std::string applicationId_;
};

}  // namespace corvane
