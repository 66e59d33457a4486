import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// One feature line of the About page: an icon and a text.
RowLayout {
    id: row

    property string icon
    property string text

    Layout.fillWidth: true
    spacing: 10

    Icon {
        name: row.icon
        size: 20
        color: Theme.secondary
    }
    Label {
        Layout.fillWidth: true
        text: row.text
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        elide: Text.ElideLeft
    }
}
