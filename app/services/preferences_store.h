#pragma once

// The application's persistent store of texts (QSettings): one store for the whole application.

#include <QSettings>

namespace tesmir {

// The shared store, created on first use (organisation "Tesmir", application "Tesmir VPN").
QSettings& sharedPreferences();

}  // namespace tesmir
