#include "services/connect_at_start.h"

namespace tesmir {

bool connectAtStart(const QSettings& preferences) {
  return preferences.value(QLatin1String(kConnectAtStartKey), false).toBool();
}

void setConnectAtStart(QSettings& preferences, bool enabled) {
  preferences.setValue(QLatin1String(kConnectAtStartKey), enabled);
}

bool takeConnectAtStart(const QSettings& preferences) {
  // A sign-out and a sign-in open the home screen again in the same run: that is no start.
  static bool taken = false;
  if (taken || !connectAtStart(preferences)) return false;
  taken = true;
  return true;
}

}  // namespace tesmir
