#pragma once

// The snack bars of the account screens.

#include <QString>

#include "ui/snack_bars.h"

namespace tesmir::pages {

// Sign-in and registration errors: a fixed bar on red.
ui::SnackBar accountErrorBar(const QString& text);
// Registration successes: a fixed bar on green.
ui::SnackBar registrationSuccessBar(const QString& text);
// Password recovery: a floating bar with centred text, red for errors and green otherwise.
ui::SnackBar recoveryBar(const QString& text, bool isError);

}  // namespace tesmir::pages
