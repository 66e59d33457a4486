import QtQuick
import Tesmir.App

// A vertical gradient behind a screen, from `topColor` to `bottomColor`. Decorative only.
Rectangle {
    id: background

    property color topColor: Theme.background
    property color bottomColor: Theme.backgroundBottom

    gradient: Gradient {
        GradientStop {
            position: 0
            color: background.topColor
        }
        GradientStop {
            position: 1
            color: background.bottomColor
        }
    }
}
