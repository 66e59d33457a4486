import QtQuick

// A Material icon by its ligature name, e.g. `Icon { name: "cloud_off"; size: 32 }`.
// Icons keep their drawing in right-to-left layouts: a screen that wants an arrow pointing
// right names "arrow_forward".
Text {
    id: icon

    property string name
    property real size: 24

    width: size
    height: size
    text: name
    textFormat: Text.PlainText
    color: Theme.onSurface
    font.family: Theme.iconFontFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    // Screen readers read the screen's own label, not the ligature name.
    Accessible.ignored: true
}
