import QtQuick
import QtQuick.Layouts
import Tesmir.App

// A card's title: an icon and a bold line.
RowLayout {
    property string iconName
    property string text
    property color accent: Theme.primary

    spacing: Theme.spacingSmall

    Icon {
        name: parent.iconName
        size: 22
        color: parent.accent
    }
    Text {
        text: parent.text
        color: Theme.textOnSurface
        font.family: Theme.fontFamily
        font.pixelSize: 17
        font.bold: true
    }
}
