#pragma once

// The connection states of this session with their times, for the support bundle: recorded
// from the controller's notifications, at most the last few hundred.

#include <QStringList>

namespace tesmir {
class VpnService;
}

namespace tesmir::desktop {

// Starts recording `vpn`'s states (once per process).
void recordConnectionHistory(VpnService& vpn);

// "2026-12-17T21:04:05.120Z connecting", one line per change, oldest first; error texts are the
// controller's own (already sanitised).
QStringList connectionHistory();

}  // namespace tesmir::desktop
