#include "services/vpn_connection_state.h"

#include <QMetaEnum>
#include <algorithm>

namespace tesmir {

QString toString(VpnConnectionState state) {
  return QString::fromLatin1(
      QMetaEnum::fromType<VpnConnectionState>().valueToKey(static_cast<int>(state)));
}

QString toString(VpnReconnectReason reason) {
  return QString::fromLatin1(
      QMetaEnum::fromType<VpnReconnectReason>().valueToKey(static_cast<int>(reason)));
}

std::chrono::milliseconds reconnectDelay(int attempt) {
  using namespace std::chrono_literals;
  constexpr std::chrono::milliseconds kFirst = 500ms;
  constexpr std::chrono::milliseconds kLongest = 30s;
  // 500 ms << 6 is already past the cap: no shift can overflow.
  const int doublings = std::clamp(attempt, 0, 6);
  return std::min(kFirst * (1 << doublings), kLongest);
}

}  // namespace tesmir
