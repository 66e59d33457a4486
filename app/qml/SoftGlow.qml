import QtQuick
import Tesmir.App
import QtQuick.Shapes

// A round, soft glow: `color` at `centreOpacity` in the middle, fading to nothing at the rim.
// Place it by its centre with `x: cx - diameter / 2`. Decorative only.
Shape {
    id: glow

    property color color: Theme.primary
    property real diameter: 320
    property real centreOpacity: 0.18

    width: diameter
    height: diameter

    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: glow.diameter / 2
            centerY: glow.diameter / 2
            centerRadius: glow.diameter / 2
            focalX: glow.diameter / 2
            focalY: glow.diameter / 2
            GradientStop {
                position: 0
                color: Theme.withAlpha(glow.color, glow.centreOpacity)
            }
            GradientStop {
                position: 0.45
                color: Theme.withAlpha(glow.color, glow.centreOpacity * 0.45)
            }
            GradientStop {
                position: 1
                color: Theme.withAlpha(glow.color, 0)
            }
        }
        PathAngleArc {
            centerX: glow.diameter / 2
            centerY: glow.diameter / 2
            radiusX: glow.diameter / 2
            radiusY: glow.diameter / 2
            startAngle: 0
            sweepAngle: 360
        }
    }
}
