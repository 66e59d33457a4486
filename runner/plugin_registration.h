#pragma once

class QGuiApplication;
class QWindow;

namespace channels {
class PluginRegistrar;
}

namespace tesmir::runner {

// Registers the native plug-ins through their C entry points, in start-up order.
void RegisterPlugins(channels::PluginRegistrar& registrar);

// On Windows, passes the top-level window messages to the plug-ins' delegates (the
// UI-thread hand-over arrives this way) and re-applies the title bar theme of `window` when
// the user's colours change. Elsewhere the registrar delivers the messages itself.
void InstallWindowMessageFilter(QGuiApplication& application, channels::PluginRegistrar& registrar,
                                QWindow& window);

}  // namespace tesmir::runner
