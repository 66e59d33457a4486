#pragma once

// Helpers of the subscription pages' models: the usage bar's tone and text conversion.

#include <QString>

#include <string>

#include "ui/view_states.h"

namespace tesmir::pages {

// A usage bar: danger above 90 %, caution above 70 %, positive below.
inline ui::Tone usageBarTone(double share) {
  return share > 0.9 ? ui::Tone::danger : share > 0.7 ? ui::Tone::caution : ui::Tone::positive;
}

inline QString toQString(const std::string& text) { return QString::fromStdString(text); }

}  // namespace tesmir::pages
