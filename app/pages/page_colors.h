#pragma once

// Helpers of the subscription pages' models: the usage bar's colour (from the palette) and text
// conversion.

#include <QColor>
#include <QString>

#include <string>

#include "ui/palette.h"

namespace tesmir::pages {

// A usage bar: red above 90 %, amber above 70 %, green below.
inline QColor usageBarColor(double share) {
  return QColor::fromRgba(share > 0.9   ? ui::palette::kRed
                          : share > 0.7 ? ui::palette::kAmber
                                        : ui::palette::kGreen);
}

inline QString toQString(const std::string& text) { return QString::fromStdString(text); }

}  // namespace tesmir::pages
