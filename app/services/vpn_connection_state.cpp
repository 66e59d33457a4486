#include "services/vpn_connection_state.h"

#include <QMetaEnum>

namespace tesmir {

QString toString(VpnConnectionState state) {
  return QString::fromLatin1(
      QMetaEnum::fromType<VpnConnectionState>().valueToKey(static_cast<int>(state)));
}

}  // namespace tesmir
