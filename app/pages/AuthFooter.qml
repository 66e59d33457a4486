import QtQuick
import QtQuick.Layouts
import Tesmir.App

// The small shield and reassuring line at the bottom of the account screens.
RowLayout {
    property string text

    spacing: 6

    Icon {
        name: "verified_user"
        size: 16
        color: Theme.textOnSurfaceVariant
    }
    Text {
        text: parent.text
        color: Theme.textOnSurfaceVariant
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
