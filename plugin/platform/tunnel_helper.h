// The privileged helper that builds the tunnel for a program without the rights to do it
// itself (Linux: tesmir-vpn-helper behind the socket /run/tesmir-vpn/helper.sock). The
// helper makes the device, routes, DNS and the hold, and hands over the device's descriptor;
// the moment our connection to it closes, for whatever reason, it undoes all of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace corvane::platform {

// One tunnel held open through the helper. Dropping it closes the connection, and the
// helper undoes the tunnel.
class HelperTunnel {
 public:
  virtual ~HelperTunnel() = default;
  // The tunnel device's descriptor (close-on-exec), for tun2socks' "fd://" driver.
  virtual int device_fd() const = 0;
  // False once the helper's end of the connection is gone (it ended or was killed).
  virtual bool HelperAlive() = 0;
  // Asks the helper to undo the tunnel and waits for its answer; false with one line.
  virtual bool Close(std::string* error) = 0;
};

enum class HelperFailure {
  kNone,
  kUnavailable,  // no helper answers at its socket
  kNotAllowed,   // this user may not open a tunnel
  kBusy,         // another user's tunnel is open
  kFailed,       // the helper refused or failed otherwise
};

// Asks the helper for the tunnel with host routes kept outside it for `servers` and
// `dns_servers` set on its device (IP literals). Null on failure, with `failure` and one
// English line in `detail` for the log.
std::unique_ptr<HelperTunnel> OpenHelperTunnel(const std::vector<std::string>& servers,
                                               const std::vector<std::string>& dns_servers,
                                               HelperFailure* failure, std::string* detail);

}  // namespace corvane::platform
