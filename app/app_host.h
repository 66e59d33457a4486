// What the host program hands to the application module's entry.
#pragma once

#include <QStringList>

class QQuickView;

namespace channels {
class BinaryMessenger;
}

namespace tesmir::app {

struct AppHost {
  QQuickView* view = nullptr;                    // the window the module fills
  channels::BinaryMessenger* messenger = nullptr;  // the module's end of the channels
  QStringList arguments;                        // command-line arguments after the program name
};

// The module's entry: sets up its services and shows the root view in `host.view`.
void main(const AppHost& host);

}  // namespace tesmir::app
