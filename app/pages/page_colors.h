#pragma once

// The colours the subscription pages' models hand to their views: status words, usage bars and
// the backgrounds of their messages.

#include <QColor>
#include <QString>

#include <string>

namespace tesmir::pages {

namespace colors {
inline constexpr QRgb kGreen = 0xFF3DDB8B;
inline constexpr QRgb kAmber = 0xFFFFB020;
inline constexpr QRgb kRed = 0xFFFF5C6C;
inline constexpr QRgb kOrange = 0xFFFF9800;
inline constexpr QRgb kGrey = 0xFF9E9E9E;
inline constexpr QRgb kWhite = 0xFFFFFFFF;
// Message backgrounds: errors and successes (the shell's snack-bar red and green), and the plans
// page's darker pair.
inline constexpr QRgb kErrorBackground = 0xFFC83F52;
inline constexpr QRgb kSuccessBackground = 0xFF229B65;
inline constexpr QRgb kDarkRed = 0xFF4A1820;
inline constexpr QRgb kDarkGreen = 0xFF123826;
}  // namespace colors

// A usage bar: red above 90 %, amber above 70 %, green below.
inline QColor usageBarColor(double share) {
  return QColor::fromRgba(share > 0.9   ? colors::kRed
                          : share > 0.7 ? colors::kAmber
                                        : colors::kGreen);
}

inline QString toQString(const std::string& text) { return QString::fromStdString(text); }

}  // namespace tesmir::pages
