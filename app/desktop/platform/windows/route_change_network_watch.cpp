#include "desktop/network_watch.h"

namespace tesmir::desktop {

// NotifyRouteChange2 and NotifyIpInterfaceChange are not watched on Windows yet: a tunnel there
// that stops carrying after a network change is caught by the health check.
std::unique_ptr<NetworkWatch> makeSystemNetworkWatch() { return nullptr; }

}  // namespace tesmir::desktop
