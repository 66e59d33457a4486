import QtQuick
import QtQuick.Controls
import Tesmir.App

// A round 44-pixel icon button with a tooltip.
RoundButton {
    id: button

    property string iconName
    property string tooltip

    implicitWidth: 44
    implicitHeight: 44
    flat: true
    opacity: enabled ? 1 : 0.45
    contentItem: Icon {
        name: button.iconName
        color: Theme.onSurface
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
