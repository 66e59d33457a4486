// The program's own colours, in one place. QML reads them through the `Theme` singleton
// (shell/theme.h, which adds the Material colour scheme derived from kSeed); C++ hands them to
// the views it fills (message bars, dialog buttons, the tray's icon, the window's background).
#pragma once

#include <QColor>

namespace tesmir::ui::palette {

inline constexpr QRgb kSeed = 0xFF448AFF;
// Behind every screen, and the window before the first one.
inline constexpr QRgb kBackground = 0xFF0B1120;

// The connection's states and the subscriptions' words: good, changing or near a limit, failed.
inline constexpr QRgb kGreen = 0xFF3DDB8B;
inline constexpr QRgb kAmber = 0xFFFFB020;
inline constexpr QRgb kRed = 0xFFFF5C6C;
inline constexpr QRgb kOrange = 0xFFFF9800;
inline constexpr QRgb kGrey = 0xFF9E9E9E;
inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kDimmedWhite = 0xB3FFFFFF;

// Message bars: errors and successes, the password recovery's success, the plans page's pair.
inline constexpr QRgb kErrorBackground = 0xFFC83F52;
inline constexpr QRgb kSuccessBackground = 0xFF229B65;
inline constexpr QRgb kSuccessBackgroundDark = 0xFF2E7D32;
inline constexpr QRgb kDarkRed = 0xFF4A1820;
inline constexpr QRgb kDarkGreen = 0xFF123826;

// Decoration: the screens' gradients, glows, cards and accents.
inline constexpr QRgb kBlack = 0xFF000000;
inline constexpr QRgb kBackgroundBottom = 0xFF060A14;
inline constexpr QRgb kPageTop = 0xFF0E1630;
inline constexpr QRgb kAuthTop = 0xFF0F1A33;
inline constexpr QRgb kAuthCard = 0xFF141A29;
inline constexpr QRgb kAuthBlue = 0xFF2F6BFF;
inline constexpr QRgb kAuthGlowBlue = 0xFF2B6BFF;
inline constexpr QRgb kGlowViolet = 0xFF7C4DFF;
inline constexpr QRgb kGlowPurple = 0xFF9C6BFF;
inline constexpr QRgb kAccentGreen = 0xFF34C77B;
inline constexpr QRgb kAboutGreen = 0xFF22C55E;
inline constexpr QRgb kLightGreen = 0xFF4ADE80;
inline constexpr QRgb kExpiredRed = 0xFFFF6B7D;
inline constexpr QRgb kEmblemFill = 0xFF101726;

// The big button's circle when its animation cannot be loaded: connected, otherwise.
inline constexpr QRgb kButtonConnected = 0xFF00E676;
inline constexpr QRgb kButtonIdle = 0xFF2A2D39;

}  // namespace tesmir::ui::palette
