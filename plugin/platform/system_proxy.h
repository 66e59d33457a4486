// The desktop's system proxy: saved before a run, pointed at our SOCKS inbound, and put
// back as it was afterwards. Windows: the LAN connection's WinINet per-connection options.
// Linux: GNOME's org.gnome.system.proxy through GIO's GSettings, where present.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// What the system proxy was set to before we changed it. Opaque to callers.
struct SystemProxySnapshot {
  std::vector<std::pair<std::string, std::string>> values;  // setting name → its value
};

// False on platforms or desktops without a system proxy we know how to set; the callers
// then log a warning and go on.
bool SystemProxyAvailable();

// The current setting, or nothing when it can't be read.
std::optional<SystemProxySnapshot> SaveSystemProxy();

// Points the system proxy at SOCKS `host`:`port`, leaving the hosts of `bypass` direct.
bool SetSystemProxy(const std::string& host, uint16_t port, const std::vector<std::string>& bypass);

// True when `snapshot` holds only settings SaveSystemProxy takes, each with a value of its
// kind: a snapshot read back from a record is checked before anything of it is used.
bool IsOwnSnapshot(const SystemProxySnapshot& snapshot);

// Puts back what `snapshot` holds; false, changing nothing, when it is not IsOwnSnapshot.
bool RestoreSystemProxy(const SystemProxySnapshot& snapshot);

// Direct access, for when no snapshot could be taken.
bool ClearSystemProxy();

}  // namespace corvane::platform
