import QtQuick
import QtQuick.Controls.Basic
import Tesmir.App

// A text button of the account screens.
AbstractButton {
    id: link

    property color color: Theme.primary
    property int pixelSize: 14

    implicitWidth: contentItem.implicitWidth + 12
    implicitHeight: Math.max(36, contentItem.implicitHeight + 8)
    hoverEnabled: true

    contentItem: Text {
        text: link.text
        color: link.color
        opacity: link.enabled ? 1 : 0.45
        font.family: Theme.fontFamily
        font.pixelSize: link.pixelSize
        font.bold: true
        font.underline: link.hovered
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
