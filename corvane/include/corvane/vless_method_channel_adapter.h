// The platform over the two channels: method calls on "corvane", status events on
// "corvane/status". Error replies raise PlatformException; a missing handler raises
// MissingPluginException.
#pragma once

#include <memory>
#include <optional>

#include "channels/event_channel.h"
#include "channels/method_channel.h"
#include "corvane/vless_platform.h"

namespace corvane {

class VlessMethodChannelAdapter : public VlessPlatform {
 public:
  static constexpr const char* kMethodChannelName = "corvane";
  static constexpr const char* kEventChannelName = "corvane/status";

  // The messenger must outlive the adapter. UI thread only.
  explicit VlessMethodChannelAdapter(channels::BinaryMessenger& messenger);
  ~VlessMethodChannelAdapter() override;

  QCoro::Task<> initializeVless(InitializeVlessOptions options,
                                VlessStatusCallback onStatus) override;
  QCoro::Task<> startVless(StartVlessOptions options) override;
  QCoro::Task<> stopVless() override;
  QCoro::Task<int> getServerDelay(std::string config, std::string url) override;
  QCoro::Task<> holdTraffic(std::string serverName, std::vector<std::string> servers,
                            std::vector<std::string> services) override;
  QCoro::Task<> releaseTraffic() override;
  QCoro::Task<bool> isTrafficHeld() override;
  QCoro::Task<std::string> getCoreVersion() override;

 private:
  // Sends one call and waits for its reply; the reply value is returned.
  QCoro::Task<channels::EncodableValue> invoke(std::string method,
                                               channels::EncodableValue arguments);
  QCoro::Task<> cancelStatusSubscription();
  void subscribe(VlessStatusCallback onStatus);

  channels::MethodChannel methodChannel_;
  channels::EventChannel eventChannel_;
  std::optional<channels::StreamSubscription> statusSubscription_;
};

}  // namespace corvane
