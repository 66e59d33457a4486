// The privileged helper that builds the tunnel for a program without the rights to do it
// itself (Linux: tesmir-vpn-helper behind the socket /run/tesmir-vpn/helper.sock; Windows:
// the service tesmir-vpn-service behind the pipe \\.\pipe\tesmir-vpn-service). The helper
// makes the device, routes, DNS and the hold, and hands over the device's descriptor (on
// Windows, where tun2socks must open the Wintun adapter itself, it runs tun2socks instead);
// the moment our connection to it closes, for whatever reason, it undoes all of it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// One tunnel held open through the helper. Dropping it closes the connection, and the
// helper undoes the tunnel.
class HelperTunnel {
 public:
  virtual ~HelperTunnel() = default;
  // The tunnel device's descriptor (close-on-exec), for tun2socks' "fd://" driver; -1 where
  // the helper runs tun2socks itself.
  virtual int device_fd() const = 0;
  // True where the helper runs tun2socks itself (Windows): the run starts none of its own.
  virtual bool RunsTun2Socks() const { return false; }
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

// The client's SOCKS inbound on 127.0.0.1, for a helper that runs tun2socks itself, with
// the run's login for it (both empty: none).
struct HelperSocks {
  uint16_t port = 0;
  std::string user;
  std::string password;
};

// Asks the helper for the tunnel with host routes kept outside it for `servers` and
// `dns_servers` set on its device (IP literals); a helper that runs tun2socks points it at
// `socks`. Null on failure, with `failure` and one English line in `detail` for the log.
std::unique_ptr<HelperTunnel> OpenHelperTunnel(const std::vector<std::string>& servers,
                                               const std::vector<std::string>& dns_servers,
                                               const HelperSocks& socks, HelperFailure* failure,
                                               std::string* detail);

// The kill switch's hold asked of the helper (see TunNetwork::HoldTraffic), each request on a
// connection of its own: the hold belongs to no connection and outlives this program. False
// (nullopt) with one English line in `detail` on failure.
bool HelperHoldTraffic(const std::vector<std::string>& servers,
                       const std::vector<std::string>& services, std::string* detail);
bool HelperReleaseTraffic(std::string* detail);
std::optional<bool> HelperTrafficHeld(std::string* detail);

}  // namespace corvane::platform
