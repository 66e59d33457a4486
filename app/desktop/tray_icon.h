#pragma once

// The tray icon of the running program: its icon and tooltip show the connection, its menu
// connects and disconnects (the big button's flow, ConnectionFlows), shows the window, opens the
// logs folder, turns start-with-the-system on and off, and quits. Minimising the window hides it
// to the tray. Balloons tell when the connection comes up or ends.

class QQuickView;

namespace tesmir::desktop {

// Does nothing where the desktop has no system tray: the window then behaves as before.
void installTrayIcon(QQuickView& view);

}  // namespace tesmir::desktop
