import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// A card of the About page: an icon and a title, and the content below them.
Rectangle {
    id: card

    property string icon
    property string title
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: Theme.withAlpha(Theme.white, 0.045)
    border.color: Theme.withAlpha(Theme.white, 0.07)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 20
        spacing: 14

        RowLayout {
            spacing: 10
            Rectangle {
                implicitWidth: 38
                implicitHeight: 38
                radius: 12
                color: Theme.withAlpha(Theme.primary, 0.14)
                Icon {
                    anchors.centerIn: parent
                    name: card.icon
                    size: 22
                    color: Theme.primary
                }
            }
            Label {
                Layout.fillWidth: true
                text: card.title
                color: Theme.onSurface
                font.pixelSize: 17
                font.weight: Font.Bold
            }
        }
        ColumnLayout {
            id: body

            Layout.fillWidth: true
            spacing: 10
        }
    }
}
