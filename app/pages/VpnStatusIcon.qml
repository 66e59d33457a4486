import QtQuick
import Tesmir.App

// The status emblem above the title: the application icon in a ring of the status colour with a
// glow, a corner badge, and a ring that pulses outward while the connection changes. A tap
// toggles the connection, except while it changes.
Item {
    id: emblem

    required property HomeModel model
    readonly property bool working: model.working
    readonly property color stateColor: Theme.emblemColor(model.state)

    objectName: "statusEmblem"
    implicitWidth: 160
    implicitHeight: 160
    Accessible.role: Accessible.Button
    Accessible.name: model.emblemLabel
    Accessible.description: model.emblemHint

    SoftGlow {
        anchors.centerIn: parent
        diameter: 180
        color: emblem.stateColor
        centreOpacity: 0.32
    }
    Rectangle {
        id: pulse

        anchors.centerIn: parent
        width: 126
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: emblem.stateColor
        opacity: 0
    }
    ParallelAnimation {
        running: emblem.working
        loops: Animation.Infinite
        onStopped: {
            pulse.width = 126;
            pulse.opacity = 0;
        }

        NumberAnimation {
            target: pulse
            property: "width"
            from: 126
            to: 154
            duration: 1450
        }
        NumberAnimation {
            target: pulse
            property: "opacity"
            from: 0.32
            to: 0
            duration: 1450
        }
    }
    Rectangle {
        id: ring

        anchors.centerIn: parent
        width: 126
        height: 126
        radius: 63
        color: Theme.emblemFill
        border.width: 3
        border.color: emblem.stateColor

        Image {
            id: appIcon

            anchors.centerIn: parent
            width: 84
            height: 84
            visible: emblem.model.hasAppIcon
            source: emblem.model.appIcon
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        Icon {
            anchors.centerIn: parent
            visible: !appIcon.visible
            name: emblem.model.connected ? "verified_user" : "security"
            size: 64
            color: emblem.stateColor
        }
    }
    Rectangle {
        x: ring.x + ring.width - width + 2
        y: ring.y + ring.height - height + 2
        width: 36
        height: 36
        radius: 18
        color: emblem.stateColor
        border.width: 3
        border.color: Theme.background

        Icon {
            anchors.centerIn: parent
            name: Theme.emblemIcon(emblem.model.state)
            size: 20
            color: Theme.background
        }
    }
    TapHandler {
        enabled: !emblem.working
        onTapped: emblem.model.toggleVpn()
    }
    HoverHandler {
        cursorShape: emblem.working ? Qt.ArrowCursor : Qt.PointingHandCursor
    }
}
