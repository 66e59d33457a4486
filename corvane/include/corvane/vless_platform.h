// The platform interface of the core bridge: what the facade asks of the native side.
// One implementation is shared by every facade; the application sets it at start-up
// (normally a MethodChannelVlessPlatform over the host's messenger), tests set a double.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "corvane/vless_status.h"

namespace corvane {

using VlessStatusCallback = std::function<void(const VlessStatus&)>;

struct InitializeVlessOptions {
  std::string providerBundleIdentifier;
  std::string groupIdentifier;
  std::string notificationIconResourceType;
  std::string notificationIconResourceName;
};

struct StartVlessOptions {
  std::string config;  // the Xray JSON configuration
  std::string remark;
  std::optional<std::vector<std::string>> blockedApps;
  std::optional<std::vector<std::string>> bypassSubnets;
  bool proxyOnly = false;  // false: tunnel mode; true: system-proxy mode
  std::string notificationDisconnectButtonName = "DISCONNECT";
};

class VlessPlatform {
 public:
  virtual ~VlessPlatform() = default;

  // The shared implementation. Raises a StateError when none has been set.
  static std::shared_ptr<VlessPlatform> instance();
  static void setInstance(std::shared_ptr<VlessPlatform> platform);

  // Subscribes `onStatus` to the core's status events (replacing an earlier subscription)
  // and initialises the native side. Completes when the native side has answered.
  virtual QCoro::Task<> initializeVless(InitializeVlessOptions options,
                                        VlessStatusCallback onStatus) = 0;
  // Completes when the native side has answered: the core serves, or an error is raised.
  virtual QCoro::Task<> startVless(StartVlessOptions options) = 0;
  virtual QCoro::Task<> stopVless() = 0;
  // How long `url` takes to answer through a throw-away core started with `config` (an Xray
  // JSON configuration), in milliseconds, or -1 when it did not answer.
  virtual QCoro::Task<int> getServerDelay(std::string config, std::string url) = 0;

  // The kill switch: holds back every packet that does not go through the tunnel, but those to
  // `servers` (the VPN server's addresses, found for `serverName`) and `services` (the
  // backend's and the payment gateway's), all IP literals, and the local network; replaces a
  // hold in place. While it stands, a tunnel start for `serverName` uses `servers` (DNS outside
  // the tunnel is held back too). The hold outlives starts, stops and this program, until
  // releaseTraffic (or a restart of the machine). A platform without one raises its error.
  virtual QCoro::Task<> holdTraffic(std::string serverName, std::vector<std::string> servers,
                                    std::vector<std::string> services);
  virtual QCoro::Task<> releaseTraffic();
  // Whether a hold stands now (one a program that died left, too).
  virtual QCoro::Task<bool> isTrafficHeld();
  // The core's version as the native side reads it from the core itself ("26.3.27", or the
  // core's whole version line while it runs), or "Unknown" when the core cannot tell.
  virtual QCoro::Task<std::string> getCoreVersion() = 0;
};

}  // namespace corvane
