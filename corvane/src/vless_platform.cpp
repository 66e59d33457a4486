/*
 * Keeps one process-wide VlessPlatform in a function-local static: setInstance replaces it, and
 * instance() throws StateError while none is set. The base kill-switch methods are defaults:
 * holding traffic fails, releasing does nothing, and traffic never reads as held.
 */
#include "corvane/vless_platform.h"

#include "corvane/url/errors.h"

namespace corvane {
namespace {

// UI thread only, like everything of the bridge.
std::shared_ptr<VlessPlatform>& sharedInstance() {
  static std::shared_ptr<VlessPlatform> instance;
  return instance;
}

}  // namespace

std::shared_ptr<VlessPlatform> VlessPlatform::instance() {
  if (!sharedInstance()) throw url::StateError("The core bridge has no channel to the plug-in.");
  return sharedInstance();
}

void VlessPlatform::setInstance(std::shared_ptr<VlessPlatform> platform) {
  sharedInstance() = std::move(platform);
}

QCoro::Task<> VlessPlatform::holdTraffic(std::string, std::vector<std::string>,
                                         std::vector<std::string>) {
  throw url::StateError("This platform has no kill switch.");
  // The co_return makes the body a coroutine, so the throw above goes into the task and surfaces
  // when the task is awaited, not at the call.
  co_return;
}

QCoro::Task<> VlessPlatform::releaseTraffic() { co_return; }

QCoro::Task<bool> VlessPlatform::isTrafficHeld() { co_return false; }

}  // namespace corvane
