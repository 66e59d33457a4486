#include "route_interface_notifications.h"

#include <cwchar>
#include <utility>

namespace tesmir::desktop {
namespace {

constexpr wchar_t kTunnelPrefix[] = L"corvane_";

void WINAPI routeChanged(void* context, MIB_IPFORWARD_ROW2* row, MIB_NOTIFICATION_TYPE type) {
  static_cast<RouteInterfaceNotifications*>(context)->onRouteChange(row, type);
}

void WINAPI interfaceChanged(void* context, MIB_IPINTERFACE_ROW* row, MIB_NOTIFICATION_TYPE type) {
  static_cast<RouteInterfaceNotifications*>(context)->onInterfaceChange(row, type);
}

// Neither loopback nor one of the tunnel's devices.
bool isMachinesOwn(const MIB_IF_ROW2& row) {
  return row.Type != IF_TYPE_SOFTWARE_LOOPBACK &&
         std::wcsncmp(row.Alias, kTunnelPrefix, std::wcslen(kTunnelPrefix)) != 0;
}

}  // namespace

bool isTunnelInterface(const NET_LUID& luid) {
  wchar_t alias[NDIS_IF_MAX_STRING_SIZE + 1] = {};
  return ConvertInterfaceLuidToAlias(&luid, alias, NDIS_IF_MAX_STRING_SIZE + 1) == NO_ERROR &&
         std::wcsncmp(alias, kTunnelPrefix, std::wcslen(kTunnelPrefix)) == 0;
}

RouteInterfaceNotifications::~RouteInterfaceNotifications() { stop(); }

bool RouteInterfaceNotifications::start(Changed changed, std::string* error) {
  stop();
  _changed = std::move(changed);
  noteConnectedInterfaces();
  // No initial notification: the interfaces there are now were noted above.
  DWORD status = NotifyRouteChange2(AF_UNSPEC, routeChanged, this, FALSE, &_routes);
  if (status == NO_ERROR) {
    status = NotifyIpInterfaceChange(AF_UNSPEC, interfaceChanged, this, FALSE, &_interfaces);
  }
  if (status != NO_ERROR) {
    stop();
    if (error)
      *error = "the IP helper refused the change notifications: error " + std::to_string(status);
    return false;
  }
  return true;
}

void RouteInterfaceNotifications::stop() {
  // Each cancel waits for a call of its callback that is under way.
  for (HANDLE* handle : {&_routes, &_interfaces}) {
    if (*handle) CancelMibChangeNotify2(*handle);
    *handle = nullptr;
  }
}

void RouteInterfaceNotifications::noteConnectedInterfaces() {
  MIB_IF_TABLE2* table = nullptr;
  if (GetIfTable2(&table) != NO_ERROR) return;
  std::lock_guard lock(_mutex);
  _connected.clear();
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IF_ROW2& row = table->Table[i];
    if (isMachinesOwn(row)) _connected[row.InterfaceLuid.Value] = row.OperStatus == IfOperStatusUp;
  }
  FreeMibTable(table);
}

bool RouteInterfaceNotifications::onRouteChange(const MIB_IPFORWARD_ROW2* row,
                                                MIB_NOTIFICATION_TYPE type) {
  if (type == MibInitialNotification || !row) return false;
  if (row->DestinationPrefix.PrefixLength != 0) return false;
  // A route of an interface that is gone already tells no alias: it counts.
  if (isTunnelInterface(row->InterfaceLuid)) return false;
  if (_changed) _changed();
  return true;
}

// The notification names the interface only (its other fields are not filled in): whether it
// is up now is read from the system.
bool RouteInterfaceNotifications::onInterfaceChange(const MIB_IPINTERFACE_ROW* row,
                                                    MIB_NOTIFICATION_TYPE type) {
  if (type == MibInitialNotification || !row) return false;
  MIB_IF_ROW2 now{};
  now.InterfaceLuid = row->InterfaceLuid;
  const bool present = type != MibDeleteInstance && GetIfEntry2(&now) == NO_ERROR;
  const uint64_t key = row->InterfaceLuid.Value;
  bool counts = false;
  {
    std::lock_guard lock(_mutex);
    const auto known = _connected.find(key);
    if (!present) {
      // Gone: it counts when it was up (the tunnel's devices and loopback were never noted).
      counts = known != _connected.end() && known->second;
      if (known != _connected.end()) _connected.erase(known);
    } else if (known == _connected.end()) {
      // First seen (just made) changes nothing yet.
      if (isMachinesOwn(now)) _connected[key] = now.OperStatus == IfOperStatusUp;
    } else {
      counts = known->second != (now.OperStatus == IfOperStatusUp);
      known->second = now.OperStatus == IfOperStatusUp;
    }
  }
  if (counts && _changed) _changed();
  return counts;
}

}  // namespace tesmir::desktop
