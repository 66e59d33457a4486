/*
 * Forwards each request to the one platform held for the facade's lifetime and hands back its
 * result. Start and delay requests first go through _normalizeConfigString, so a configuration is
 * checked and cleaned before the platform sees it. A configuration that fails validation throws
 * inside the coroutine, so the error comes out of the returned task and no platform call is made.
 * initializeVless derives its fixed options from the application id, and the same status callback
 * given at construction is passed on each time.
 */
#include "corvane/corvane.h"

#include "corvane/url/corvane.h"
#include "corvane/url/json.h"
#include "corvane/url/sanitize.h"
#include "corvane/url/xray_config_validator.h"

namespace corvane {

// A null platform falls back to VlessPlatform::instance(), which raises a StateError when no
// shared platform has been set, so the facade cannot be constructed at all in that case.
Corvane::Corvane(VlessStatusCallback statusCallback, std::shared_ptr<VlessPlatform> platform,
                 std::string applicationId)
    : statusCallback_(std::move(statusCallback)),
      platform_(platform ? std::move(platform) : VlessPlatform::instance()),
      applicationId_(std::move(applicationId)) {}

// The group identifier is the application id with "group." in front, e.g. "app.id" becomes
// "group.app.id"; the icon type and name are fixed texts.
QCoro::Task<> Corvane::initializeVless() {
  // Calls are made before their co_await and awaited as named tasks: GCC 12 mishandles
  // temporaries that live across a co_await.
  QCoro::Task<> initialized = platform_->initializeVless(
      InitializeVlessOptions{
          .providerBundleIdentifier = applicationId_,
          .groupIdentifier = "group." + applicationId_,
          .notificationIconResourceType = "drawable",
          .notificationIconResourceName = "ic_stat_vpn",
      },
      statusCallback_);
  co_await std::move(initialized);
}

QCoro::Task<> Corvane::startVless(std::string config, std::string remark, bool proxyOnly) {
  // Normalising first means an invalid configuration throws here, before any StartVlessOptions is
  // built or anything reaches the platform.
  std::string normalized = _normalizeConfigString(config);
  // This facade never sets blocked apps or bypass subnets, so the adapter sends null for both; the
  // button name is always "DISCONNECT".
  QCoro::Task<> started = platform_->startVless(StartVlessOptions{
      .config = std::move(normalized),
      .remark = std::move(remark),
      .blockedApps = std::nullopt,
      .bypassSubnets = std::nullopt,
      .proxyOnly = proxyOnly,
      .notificationDisconnectButtonName = "DISCONNECT",
  });
  co_await std::move(started);
}

QCoro::Task<> Corvane::stopVless() { co_await platform_->stopVless(); }

QCoro::Task<int> Corvane::getServerDelay(std::string config, std::string url) {
  // Normalised exactly as a start would be, so the delay is measured with the text a start would
  // send.
  std::string normalized = _normalizeConfigString(config);
  QCoro::Task<int> measured = platform_->getServerDelay(std::move(normalized), std::move(url));
  co_return co_await std::move(measured);
}

QCoro::Task<> Corvane::holdTraffic(std::string serverName, std::vector<std::string> servers,
                                   std::vector<std::string> services) {
  QCoro::Task<> held =
      platform_->holdTraffic(std::move(serverName), std::move(servers), std::move(services));
  co_await std::move(held);
}

QCoro::Task<> Corvane::releaseTraffic() {
  QCoro::Task<> released = platform_->releaseTraffic();
  co_await std::move(released);
}

QCoro::Task<bool> Corvane::isTrafficHeld() {
  QCoro::Task<bool> held = platform_->isTrafficHeld();
  co_return co_await std::move(held);
}

QCoro::Task<std::string> Corvane::getCoreVersion() {
  QCoro::Task<std::string> asked = platform_->getCoreVersion();
  co_return co_await std::move(asked);
}

// Delegates to url::Corvane::parse, which raises its errors unchanged.
std::unique_ptr<url::CorvaneURL> Corvane::parse(const std::string& text) {
  return url::Corvane::parse(text);
}

// The validator returns the parsed document. That document is sanitised and written compactly: the
// tests show no line breaks, "allowInsecure" removed, a network of "TCP" lower-cased and keys kept
// in their input order.
std::string Corvane::_normalizeConfigString(const std::string& config) {
  const url::Json validated = url::XrayConfigValidator().validateJsonString(config);
  return url::writeJson(url::sanitizeXrayJson(validated));
}

}  // namespace corvane
