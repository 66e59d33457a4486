import QtQuick
import QtQuick.Controls
import Tesmir.App

// A round 44-pixel icon button with a tooltip; a turning ring replaces the icon while `busy`.
RoundButton {
    id: button

    property string iconName
    property string tooltip
    property bool busy: false

    implicitWidth: 44
    implicitHeight: 44
    flat: true
    opacity: enabled || busy ? 1 : 0.45
    contentItem: Item {
        Icon {
            anchors.centerIn: parent
            visible: !button.busy
            name: button.iconName
            color: Theme.onSurface
        }
        AuthProgressRing {
            anchors.centerIn: parent
            visible: button.busy
            diameter: 20
            color: Theme.onSurface
        }
    }
    background: Rectangle {
        radius: 22
        color: Theme.withAlpha(Theme.white, 0.06)
        border.color: Theme.withAlpha(Theme.white, 0.1)
    }
    Accessible.name: tooltip
    ToolTip.visible: hovered && tooltip !== ""
    ToolTip.text: tooltip
}
