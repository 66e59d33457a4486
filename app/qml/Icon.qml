import QtQuick
import Tesmir.App

// A Material icon by its ligature name, e.g. `Icon { name: "cloud_off"; size: 32 }`: a square
// of `size` pixels. Icons keep their drawing in right-to-left layouts: a screen that wants an
// arrow pointing right names "arrow_forward".
Item {
    id: icon

    property string name
    property real size: 24
    property alias color: glyph.color
    // The glyph itself (for a test that looks for the icon by its name).
    readonly property alias text: glyph.text

    implicitWidth: size
    implicitHeight: size

    Text {
        id: glyph

        anchors.fill: parent
        text: icon.name
        textFormat: Text.PlainText
        color: Theme.onSurface
        font.family: Theme.iconFontFamily
        font.pixelSize: icon.size
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // Screen readers read the screen's own label, not the ligature name.
        Accessible.ignored: true
    }
}
