import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The plans list's loading, error and empty cards: a progress ring or an icon, a message, and
// an optional retry button.
Rectangle {
    id: card

    property bool busy: false
    property string icon
    property string message
    property string retryText
    signal retry

    implicitHeight: content.implicitHeight + 40
    radius: Theme.radiusLarge
    color: Theme.withAlpha(Theme.white, 0.05)
    border.color: Theme.withAlpha(Theme.white, 0.08)

    ColumnLayout {
        id: content
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: Theme.spacingMedium

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: card.busy
            running: visible
        }
        Icon {
            Layout.alignment: Qt.AlignHCenter
            visible: !card.busy && card.icon !== ""
            name: card.icon
            size: 40
            color: Theme.onSurfaceVariant
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.message
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            visible: card.retryText !== ""
            onClicked: card.retry()
            background: Rectangle {
                radius: Theme.radiusMedium
                color: "transparent"
                border.color: Theme.outline
            }
            contentItem: RowLayout {
                spacing: Theme.spacingSmall
                Icon {
                    name: "refresh"
                    size: 20
                    color: Theme.primary
                }
                Text {
                    text: card.retryText
                    color: Theme.primary
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                }
            }
        }
    }
}
