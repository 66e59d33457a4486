import QtQuick
import QtQuick.Controls
import Tesmir.App

// A sheet for the shell's own test: shows its text and closes with the word it is given.
Item {
    id: sheet

    property string text
    signal finished(var result)

    implicitHeight: 160

    Label {
        anchors.centerIn: parent
        text: sheet.text
        color: Theme.white
        font.pixelSize: 18
    }
}
