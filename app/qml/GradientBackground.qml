import QtQuick

// A vertical gradient behind a screen, from `topColor` to `bottomColor`. Decorative only.
Rectangle {
    property color topColor: Theme.background
    property color bottomColor: "#060A14"

    gradient: Gradient {
        GradientStop {
            position: 0
            color: topColor
        }
        GradientStop {
            position: 1
            color: bottomColor
        }
    }
}
