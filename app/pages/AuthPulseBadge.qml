import QtQuick
import Tesmir.App

// The round emblem at the top of the account screens: a circle with an icon whose glow and
// size pulse, 2200 ms forth and 2200 ms back, without end.
Item {
    id: badge

    property real diameter: 112
    property string iconName: "shield"
    property color accent: Theme.primary
    // Glow opacity is glowBase + 0.16 × pulse; the scale is 1 + 0.035 × pulse.
    property real glowBase: 0.22
    property real pulse

    implicitWidth: diameter
    implicitHeight: diameter

    SequentialAnimation on pulse  {
        loops: Animation.Infinite
        running: badge.visible
        NumberAnimation {
            from: 0
            to: 1
            duration: 2200
            easing.type: Easing.InOutSine
        }
        NumberAnimation {
            from: 1
            to: 0
            duration: 2200
            easing.type: Easing.InOutSine
        }
    }

    SoftGlow {
        anchors.centerIn: parent
        diameter: badge.diameter * 1.6
        color: badge.accent
        centreOpacity: badge.glowBase + 0.16 * badge.pulse
    }
    Rectangle {
        anchors.centerIn: parent
        width: badge.diameter
        height: badge.diameter
        radius: width / 2
        scale: 1 + 0.035 * badge.pulse
        color: Theme.withAlpha(badge.accent, 0.14)
        border.width: 2
        border.color: Theme.withAlpha(badge.accent, 0.55)

        Icon {
            anchors.centerIn: parent
            name: badge.iconName
            size: badge.diameter * 0.46
            color: badge.accent
        }
    }
}
