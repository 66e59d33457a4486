// What the program and the screen tests set up the same way before any view loads: the bundled
// fonts, the Quick Controls style and the layout direction.
#pragma once

class QQmlEngine;

namespace tesmir::app {

// Call once, after the QGuiApplication exists.
void setUpApplicationLook();

// Lets `engine` find the app's QML module in the resources (Qt 6.4 does not look there itself).
void setUpEngine(QQmlEngine& engine);

}  // namespace tesmir::app
