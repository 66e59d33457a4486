// The tunnel's own device: a TUN device whose descriptor the helper hands to its client.
#pragma once

#include <string>

namespace tesmir::helper {

// Creates the TUN device `name` (layer 3, no packet information: what tun2socks' descriptor
// driver expects), sets its MTU and gives its descriptor (close-on-exec); -1 with one line
// in `error`. The device lives while a descriptor of it is open or until it is deleted.
int CreateTunDevice(const std::string& name, int mtu, std::string* error);

}  // namespace tesmir::helper
