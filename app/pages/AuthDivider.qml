import QtQuick
import QtQuick.Layouts
import Tesmir.App

// A thin line broken by the word "یا".
RowLayout {
    spacing: Theme.spacingMedium

    Rectangle {
        Layout.fillWidth: true
        height: 1
        color: Theme.withAlpha(Theme.white, 0.12)
    }
    Text {
        text: "یا"
        color: Theme.textOnSurfaceVariant
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }
    Rectangle {
        Layout.fillWidth: true
        height: 1
        color: Theme.withAlpha(Theme.white, 0.12)
    }
}
