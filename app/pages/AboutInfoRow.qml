import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// One line of the About page's details: an icon, a label taking the free width and a bold value
// cut with an ellipsis when too long. Display only.
RowLayout {
    id: row

    property string icon
    property string label
    property string value
    // E-mail addresses and web addresses read left to right (and are cut on the right).
    property bool valueLeftToRight: false

    Layout.fillWidth: true
    spacing: 10

    Icon {
        name: row.icon
        size: 20
        color: Theme.secondary
    }
    Label {
        Layout.fillWidth: true
        text: row.label
        color: Theme.onSurfaceVariant
        font.pixelSize: 14
        elide: Text.ElideLeft
    }
    Label {
        text: row.value
        color: Theme.onSurface
        font.pixelSize: 14
        font.weight: Font.Bold
        elide: row.valueLeftToRight ? Text.ElideRight : Text.ElideLeft
        maximumLineCount: 1
    }
}
