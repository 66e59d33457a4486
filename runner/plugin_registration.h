#pragma once

class QGuiApplication;

namespace channels {
class PluginRegistrar;
}

namespace tesmir::runner {

// Registers the native plug-ins through their C entry points, in start-up order.
void RegisterPlugins(channels::PluginRegistrar& registrar);

// On Windows, passes the top-level window messages to the plug-ins' delegates (the
// UI-thread hand-over arrives this way). Elsewhere the registrar delivers them itself.
void InstallWindowMessageFilter(QGuiApplication& application, channels::PluginRegistrar& registrar);

}  // namespace tesmir::runner
