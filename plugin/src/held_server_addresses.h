// The VPN server's addresses the kill switch's hold lets through, with the name they were
// found for. While the hold stands, DNS outside the tunnel is dropped, so a tunnel start takes
// the server's addresses from here instead of asking the resolver again (which fails wherever
// the resolver does not cache the answer). One per process, like the tunnel itself.
#pragma once

#include <string>
#include <vector>

namespace corvane::held_server {

// Puts `addresses` on record for `name` (a host name or an IP literal), in place of any other.
void Remember(const std::string& name, std::vector<std::string> addresses);
// Clears the record (the hold is gone).
void Forget();
// The addresses on record for `name`; none for another name or without a hold.
std::vector<std::string> AddressesOf(const std::string& name);

}  // namespace corvane::held_server
