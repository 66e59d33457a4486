// Closing the window while a tunnel runs (or is being set up) stops it before the program ends:
// the plug-in ends its children and puts back the routes, DNS and proxy settings it changed.
#pragma once

namespace tesmir::app {

// Takes over the quit that follows the last window's close.
void stopConnectionBeforeQuit();

// The same, asked for without closing the window (the tray's quit entry).
void stopConnectionAndQuit();

}  // namespace tesmir::app
