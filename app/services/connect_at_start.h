#pragma once

// The "connect at start" setting (off until the user turns it on): once per run of the program,
// the home screen connects by itself as soon as it has restored the user's configuration.

#include <QSettings>

namespace tesmir {

inline constexpr const char* kConnectAtStartKey = "tesmir_connect_at_start";

bool connectAtStart(const QSettings& preferences);
void setConnectAtStart(QSettings& preferences, bool enabled);

// True the first time it is asked in this run while the setting is on, false ever after.
bool takeConnectAtStart(const QSettings& preferences);

}  // namespace tesmir
