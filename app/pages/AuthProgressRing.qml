import QtQuick
import QtQuick.Shapes
import Tesmir.App

// A small spinning ring for buttons whose request runs.
Shape {
    id: ring

    property real diameter: 24
    property color color: Theme.white

    implicitWidth: diameter
    implicitHeight: diameter

    ShapePath {
        strokeColor: ring.color
        strokeWidth: 2.5
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        PathAngleArc {
            centerX: ring.diameter / 2
            centerY: ring.diameter / 2
            radiusX: ring.diameter / 2 - 2
            radiusY: ring.diameter / 2 - 2
            startAngle: 0
            sweepAngle: 270
        }
    }
    RotationAnimator on rotation  {
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        running: ring.visible
    }
}
