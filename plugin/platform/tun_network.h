// The system changes of the tunnel mode: the virtual device's address, routes and DNS
// servers (Linux: routes, addresses and devices over rtnetlink in this process, DNS with
// resolvectl; Windows: netsh and route, the routing table read through the IP helper API).
// A tool runs directly with an argument list, never through a shell; every operation
// reports its own failure as one line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "system_tool.h"

namespace corvane::platform {

// One route. IPv4 (dotted quad) or IPv6, the destination and the gateway of one family.
// `device` names the interface the route leaves through; empty lets the system pick it
// from the gateway.
struct TunRoute {
  std::string destination;
  int prefix_length = 32;
  std::string gateway;  // empty: straight onto `device`
  std::string device;
  int metric = 1;

  bool operator==(const TunRoute&) const = default;
};

// The route the machine used to the rest of the world before the tunnel.
struct DefaultGateway {
  std::string address;  // dotted quad
  std::string device;
};

class TunNetwork {
 public:
  virtual ~TunNetwork() = default;

  // True when this process may create devices and change routes (Linux: root or
  // CAP_NET_ADMIN; Windows: an elevated administrator). Otherwise `why` gets one line.
  virtual bool HasAdminRights(std::string* why) = 0;

  // True when a network device of that name exists now.
  virtual bool DeviceExists(const std::string& device) = 0;

  // Gives the device `address`/`prefix_length` and brings it up.
  virtual bool AddressDevice(const std::string& device, const std::string& address,
                             int prefix_length, std::string* error) = 0;

  // The IPv4 default route with the lowest metric that does not leave through
  // `except_device`, read from the routing table; empty address when there is none.
  virtual DefaultGateway FindDefaultGateway(const std::string& except_device) = 0;

  // The IPv6 default route with the lowest metric, as FindDefaultGateway; empty address
  // when there is none or this system's side does not handle IPv6 routes.
  virtual DefaultGateway FindDefaultGateway6(const std::string& /*except_device*/) { return {}; }

  // Makes a device that swallows whatever is routed to it and lives exactly as long as
  // this program (Linux: a TUN device whose only handle this process holds and never
  // reads). Routes through it hold traffic back while the tunnel is set up and the moment
  // the tunnel's device goes; if the program dies, the device and its routes go with it,
  // so a crash never leaves the machine offline. False with `error` where this system's
  // side cannot; the tunnel then warns and goes on without.
  virtual bool OpenBlockDevice(const std::string& /*device*/, std::string* error) {
    if (error) *error = "this system's side cannot hold traffic back while the tunnel is down";
    return false;
  }
  virtual void CloseBlockDevice() {}

  // Where this system holds traffic back by filter rules instead (Windows: the Windows
  // Filtering Platform): blocks every outgoing connection but those that stay on this
  // machine, go to one of `exempt` (the VPN server's addresses), ask for an address or
  // reach the local network (never for DNS), in rules that live exactly as long as this
  // program. AllowThroughFilter then lets the tunnel's device through. False without
  // `error` where this system has no such filter (the block device serves instead); false
  // with `error` when it failed.
  virtual bool OpenTrafficFilter(const std::vector<std::string>& /*exempt*/,
                                 std::string* /*error*/) {
    return false;
  }
  // Lets everything that leaves through `device` past the filter; true when no filter is
  // open.
  virtual bool AllowThroughFilter(const std::string& /*device*/, std::string* /*error*/) {
    return true;
  }
  virtual void CloseTrafficFilter() {}

  // The kill switch's hold (Linux: an nftables table of its own, helper/protocol's
  // kill_switch_rules.h): every packet that does not leave through the tunnel's device is
  // dropped, but those to loopback, the local networks, `servers` (the VPN server's
  // addresses) and `services` (the backend's and the payment gateway's), all IP literals.
  // Replaces a hold in place in one step. Unlike the tunnel's own hold it outlives this
  // program, until ReleaseTraffic or a restart of the machine. False with `error` where this
  // system's side has none or it failed.
  virtual bool HoldTraffic(const std::vector<std::string>& /*servers*/,
                           const std::vector<std::string>& /*services*/, std::string* error) {
    if (error) *error = "this system's side has no kill switch";
    return false;
  }
  // Ends the hold; true when none is left (also when there was none).
  virtual bool ReleaseTraffic(std::string* /*error*/) { return true; }
  // Whether a hold is in place now (one left by a run that died, too).
  virtual bool TrafficHeld() { return false; }

  // The addresses of the DNS servers the system itself uses now (IPv4 and IPv6, without
  // loopback or link-local ones); empty when they can't be told.
  virtual std::vector<std::string> SystemDnsServers() { return {}; }

  // The routes that make `device` the way to everywhere, through `next_hop`.
  virtual std::vector<TunRoute> TunnelRoutes(const std::string& device, const std::string& next_hop,
                                             int metric) = 0;
  // The IPv6 routes that make `device` the way to everywhere; none where this system's
  // side does not handle IPv6 routes.
  virtual std::vector<TunRoute> TunnelRoutes6(const std::string& /*device*/, int /*metric*/) {
    return {};
  }

  virtual bool RouteExists(const TunRoute& route) = 0;
  virtual bool AddRoute(const TunRoute& route, std::string* error) = 0;
  virtual bool DeleteRoute(const TunRoute& route, std::string* error) = 0;

  // False with `why` when this system has no per-device DNS that we can set (Linux
  // without systemd-resolved); the caller then warns and goes on.
  virtual bool CanSetDeviceDns(std::string* why) = 0;
  // `servers` in order of preference.
  virtual bool SetDeviceDns(const std::string& device, const std::vector<std::string>& servers,
                            std::string* error) = 0;
  virtual bool ClearDeviceDns(const std::string& device, std::string* error) = 0;

  // Removes a device left behind by a run that did not end cleanly. Systems whose devices
  // always go with the program that made them need not do anything.
  virtual bool DeleteDevice(const std::string& device, std::string* error) {
    if (error) *error = "removing " + device + " is not supported here";
    return false;
  }

  // Tells this boot and network namespace apart from others, so a record of changes left
  // by a crashed run is applied only where those changes were made.
  virtual std::string Scope() = 0;
  virtual bool SameScope(const std::string& recorded) = 0;

  // A limit on the system tools this network runs, those running now included; another
  // thread may set it (a stop bounds the whole teardown with it). Systems whose changes
  // are not made by tools may ignore it.
  ToolDeadline& tool_deadline() { return tool_deadline_; }

 private:
  ToolDeadline tool_deadline_;
};

// The implementation for the system we run on.
std::unique_ptr<TunNetwork> CreateTunNetwork();

// True for a dotted quad of four numbers 0..255 without leading signs or spaces.
bool IsDottedQuad(const std::string& text);

// True for an IPv6 address in text form (hexadecimal digits, colons, an IPv4 tail);
// never starts with '-', so it can't be read as an option.
bool IsIpv6Address(const std::string& text);

// IsDottedQuad or IsIpv6Address.
bool IsIpAddress(const std::string& text);

// True for a name we may hand to the system tools as a device name: 1..64 characters,
// no white space or control characters, not starting with '-' (never read as an option).
bool IsSafeDeviceName(const std::string& name);

}  // namespace corvane::platform
