// The program's colours that C++ hands to the views (message bars, dialog buttons, the tray's
// icon). QML reads the same values through the `Theme` singleton.
#pragma once

#include <QColor>

namespace tesmir::ui::palette {

// The connection's states: connected, changing, failed.
inline constexpr QRgb kStatusGreen = 0xFF3DDB8B;
inline constexpr QRgb kStatusAmber = 0xFFFFB020;
inline constexpr QRgb kStatusRed = 0xFFFF5C6C;
// Message bars: errors and successes.
inline constexpr QRgb kErrorBar = 0xFFC83F52;
inline constexpr QRgb kSuccessBar = 0xFF229B65;

}  // namespace tesmir::ui::palette
