import QtQuick
import QtQuick.Controls
import Tesmir.App

// A full-width button with an icon that a progress ring replaces while its operation runs.
Button {
    id: button

    property string iconName
    property bool busy: false
    property bool outlined: false

    implicitHeight: 52
    opacity: enabled ? 1 : 0.5
    background: Rectangle {
        radius: Theme.radiusLarge
        color: button.outlined ? "transparent" : Theme.primary
        border.width: button.outlined ? 1 : 0
        border.color: Theme.primary
    }
    contentItem: Item {
        implicitHeight: children[0].implicitHeight
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingSmall
            BusyIndicator {
                visible: button.busy
                running: visible
                width: 22
                height: 22
            }
            Icon {
                visible: !button.busy
                name: button.iconName
                size: 22
                color: button.outlined ? Theme.primary : Theme.onPrimary
            }
            Text {
                width: Math.min(implicitWidth, button.width - 80)
                text: button.text
                color: button.outlined ? Theme.primary : Theme.onPrimary
                font.family: Theme.fontFamily
                font.pixelSize: 15
                font.bold: true
                elide: Text.ElideRight
            }
        }
    }
}
