import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// A full-width button with an icon that a progress ring replaces while its operation runs.
Button {
    id: button

    property string icon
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
    contentItem: RowLayout {
        spacing: Theme.spacingSmall
        Item {
            Layout.fillWidth: true
        }
        BusyIndicator {
            visible: button.busy
            running: visible
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }
        Icon {
            visible: !button.busy
            name: button.icon
            size: 22
            color: button.outlined ? Theme.primary : Theme.onPrimary
        }
        Text {
            text: button.text
            color: button.outlined ? Theme.primary : Theme.onPrimary
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.bold: true
            elide: Text.ElideRight
            Layout.maximumWidth: button.width - 80
        }
        Item {
            Layout.fillWidth: true
        }
    }
}
