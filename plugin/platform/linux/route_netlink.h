// The routing table, device addresses and device state read and changed over rtnetlink, in
// this process: one request and its answer each, where a run of iproute2's "ip" costs a
// fork and an exec. Values are taken as they are; the callers check them first.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvane::platform::netlink {

// One route of the main table.
struct Route {
  std::string destination;  // as inet_ntop writes it
  int prefix_length = 0;
  std::string gateway;  // empty: none (straight onto the device, or several next hops)
  std::string device;   // empty: none or unknown
  long long metric = 0;
  bool unicast = true;  // false for unreachable, blackhole, prohibit, local, ...
};

// One address of a device.
struct DeviceAddress {
  std::string device;
  std::string address;  // as inet_ntop writes it
  int prefix_length = 0;
  bool global = false;  // of global scope (not the host's, the link's or the site's)
};

// Every device's addresses, IPv4 and IPv6, a device's together in the order of the devices'
// indexes; nothing with `error` when they could not be read.
std::optional<std::vector<DeviceAddress>> DeviceAddresses(std::string* error);

// The main table's routes of one family (AF_INET or AF_INET6); nothing with `error` when the
// table could not be read.
std::optional<std::vector<Route>> MainTableRoutes(int family, std::string* error);

// Adds (fails when it is there already) or deletes a unicast route of the main table.
// `gateway` and `device` may each be empty, not both.
bool AddRoute(const std::string& destination, int prefix_length, const std::string& gateway,
              const std::string& device, int metric, std::string* error);
bool DeleteRoute(const std::string& destination, int prefix_length, const std::string& gateway,
                 const std::string& device, int metric, std::string* error);

// Gives `device` the IPv4 `address`/`prefix_length`.
bool AddAddress(const std::string& device, const std::string& address, int prefix_length,
                std::string* error);
bool SetLinkUp(const std::string& device, std::string* error);
bool DeleteLink(const std::string& device, std::string* error);

}  // namespace corvane::platform::netlink
