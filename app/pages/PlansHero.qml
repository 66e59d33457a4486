import QtQuick
import QtQuick.Layouts
import Tesmir.App

// The plans page's hero: a round shield badge and two lines.
ColumnLayout {
    spacing: Theme.spacingSmall

    Rectangle {
        Layout.alignment: Qt.AlignHCenter
        width: 72
        height: 72
        radius: 36
        color: Theme.withAlpha(Theme.seed, 0.16)
        border.color: Theme.withAlpha(Theme.primary, 0.45)
        border.width: 1.5
        Icon {
            anchors.centerIn: parent
            name: "shield"
            size: 36
            color: Theme.primary
        }
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        text: "اتصال امن و پرسرعت"
        color: Theme.onSurface
        font.family: Theme.fontFamily
        font.pixelSize: 22
        font.bold: true
    }
    Text {
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: "با انتخاب یک پلن، اینترنت امن Tesmir را فعال کن."
        color: Theme.onSurfaceVariant
        font.family: Theme.fontFamily
        font.pixelSize: 14
        wrapMode: Text.Wrap
    }
}
