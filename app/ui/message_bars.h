// The message bars every flow shows: an error on red, a success on green, each with its icon.
#pragma once

#include <QString>

#include "ui/snack_bars.h"

namespace tesmir::ui {

SnackBar errorBar(const QString& text);
SnackBar successBar(const QString& text);

}  // namespace tesmir::ui
