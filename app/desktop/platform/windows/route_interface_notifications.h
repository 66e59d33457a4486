// The IP helper's change notifications on Windows, free of Qt (the Windows cross build compiles
// it and tests it under Wine): NotifyRouteChange2 for the routes and NotifyIpInterfaceChange for
// the interfaces, both families. Only the machine's own way out counts, as in the Linux watch:
// a default route (prefix length 0) added, changed or removed outside the tunnel's device, or an
// interface of the machine's own (not loopback) that went up or down or away. Routes and
// interfaces of the tunnel's devices ("corvane_...") and routes more specific than a default
// route change with every start and stop of the tunnel itself and are left out.
#pragma once

// Winsock first: the IP helper's headers need its types.
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format off
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace tesmir::desktop {

class RouteInterfaceNotifications {
 public:
  // Called on a thread of the system's for every change that counts; a burst of them (an
  // interface going down takes its routes with it) comes as several calls.
  using Changed = std::function<void()>;

  RouteInterfaceNotifications() = default;
  ~RouteInterfaceNotifications();
  RouteInterfaceNotifications(const RouteInterfaceNotifications&) = delete;
  RouteInterfaceNotifications& operator=(const RouteInterfaceNotifications&) = delete;

  // Registers both notifications and notes which interfaces are connected now. False with one
  // line in `error` when the system refused (nothing stays registered then).
  bool start(Changed changed, std::string* error);
  // Cancels both; when it returns no call of `changed` runs or follows. Safe to call twice.
  void stop();

  // What the system calls with each notification (public so that a test can hand them rows
  // the system reads out): true when the change counts, and `changed` was called.
  bool onRouteChange(const MIB_IPFORWARD_ROW2* row, MIB_NOTIFICATION_TYPE type);
  bool onInterfaceChange(const MIB_IPINTERFACE_ROW* row, MIB_NOTIFICATION_TYPE type);

 private:
  void noteConnectedInterfaces();

  Changed _changed;
  HANDLE _routes = nullptr;
  HANDLE _interfaces = nullptr;
  std::mutex _mutex;  // leaf; guards _connected (the two notifications run on any thread)
  // Per interface of the machine's own (by LUID): up when last seen.
  std::map<uint64_t, bool> _connected;
};

// Whether `luid` names one of the tunnel's own devices (alias "corvane_...").
bool isTunnelInterface(const NET_LUID& luid);

}  // namespace tesmir::desktop
