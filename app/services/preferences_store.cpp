/*
 * Holds the application's one QSettings store as a function-local static, built on first call.
 */
#include "services/preferences_store.h"

namespace tesmir {

QSettings& sharedPreferences() {
  static QSettings preferences(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tesmir"),
                               QStringLiteral("Tesmir VPN"));
  return preferences;
}

}  // namespace tesmir
