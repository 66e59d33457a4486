import QtQuick
import QtQuick.Controls.Basic
import Tesmir.App

// A text button of the account screens, with an icon before its text when `iconName` is set.
AbstractButton {
    id: link

    property color color: Theme.primary
    property int pixelSize: 14
    property string iconName

    implicitWidth: contentItem.implicitWidth + 12
    implicitHeight: Math.max(36, contentItem.implicitHeight + 8)
    hoverEnabled: true

    contentItem: Row {
        spacing: 4
        opacity: link.enabled ? 1 : 0.45

        Icon {
            anchors.verticalCenter: parent.verticalCenter
            visible: link.iconName !== ""
            name: link.iconName
            size: link.pixelSize + 5
            color: link.color
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: link.text
            color: link.color
            font.family: Theme.fontFamily
            font.pixelSize: link.pixelSize
            font.bold: true
            font.underline: link.hovered
        }
    }
}
