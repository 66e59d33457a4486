import QtQuick
import Tesmir.App

// The account screens' backdrop: a dark vertical gradient, three large soft glows and the faint
// 38-pixel grid. Decorative only; it takes no input.
Item {
    id: background

    // The registration screen turns the lower glow green.
    property color lowerGlowColor: Theme.authGlowBlue

    GradientBackground {
        anchors.fill: parent
        topColor: Theme.authTop
        bottomColor: Theme.background
    }
    SoftGlow {
        x: background.width - diameter * 0.6
        y: -diameter * 0.35
        diameter: 420
        color: Theme.seed
        centreOpacity: 0.22
    }
    SoftGlow {
        x: -diameter * 0.45
        y: background.height * 0.35
        diameter: 360
        color: Theme.glowViolet
        centreOpacity: 0.14
    }
    SoftGlow {
        x: background.width * 0.5 - diameter * 0.5
        y: background.height - diameter * 0.55
        diameter: 460
        color: background.lowerGlowColor
        centreOpacity: 0.16
    }
    GridPattern {
        anchors.fill: parent
        cellSize: 38
    }
}
