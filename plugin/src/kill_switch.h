// The kill switch as the plug-in sees it: a hold on every packet that does not go through the
// tunnel, kept through reconnects, network changes and a dead core (none of which touch it),
// released only when asked. A program with the rights applies it itself; one without asks
// the helper. The rules are the same either way (helper/protocol/kill_switch_rules.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tun_network.h"

namespace corvane {

class KillSwitch {
 public:
  explicit KillSwitch(std::unique_ptr<platform::TunNetwork> network);

  // Puts the hold in place or replaces it: `servers` (the VPN server's addresses, found for
  // `server_name`) and `services` (the backend's and the payment gateway's) stay reachable.
  // While it stands, a tunnel start takes those addresses for that name (held_server).
  // False with one line.
  bool Hold(const std::string& server_name, const std::vector<std::string>& servers,
            const std::vector<std::string>& services, std::string* error);
  // Ends the hold; true when none is left.
  bool Release(std::string* error);
  // Whether a hold is in place (one a program that died left, too).
  bool Held();

 private:
  bool Direct() { return network_->HasAdminRights(nullptr); }

  std::unique_ptr<platform::TunNetwork> network_;
};

}  // namespace corvane
