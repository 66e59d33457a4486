import QtQuick
import QtQuick.Layouts
import Tesmir.App

// A titled card with an optional green badge; children go below the title.
Rectangle {
    id: card

    property string title
    property string badge
    default property alias content: body.data

    implicitHeight: body.implicitHeight + header.implicitHeight + 44
    radius: Theme.radiusLarge
    color: Theme.withAlpha(Theme.white, 0.05)
    border.color: Theme.withAlpha(Theme.white, 0.08)

    RowLayout {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        Text {
            text: card.title
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 15
            font.bold: true
        }
        Item {
            Layout.fillWidth: true
        }
        Rectangle {
            visible: card.badge !== ""
            implicitWidth: badgeText.implicitWidth + 16
            implicitHeight: 24
            radius: 12
            color: Theme.withAlpha(Theme.statusGreen, 0.18)
            Text {
                id: badgeText
                anchors.centerIn: parent
                text: card.badge
                color: Theme.statusGreen
                font.family: Theme.fontFamily
                font.pixelSize: 12
                font.bold: true
            }
        }
    }
    ColumnLayout {
        id: body
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
    }
}
