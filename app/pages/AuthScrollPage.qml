import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tesmir.App

// The scrolling body of the account screens: one column, centred, at most 430 pixels wide.
// Dragging it takes the keyboard away from the fields.
Flickable {
    id: page

    default property alias content: column.data
    property alias spacing: column.spacing
    // Above and below the column.
    property int margin: 28
    // Called when a drag starts.
    signal dragStarted

    contentWidth: width
    contentHeight: Math.max(column.implicitHeight + 2 * margin, height)
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    onMovementStarted: page.dragStarted()

    ScrollBar.vertical: ScrollCue {
    }

    ColumnLayout {
        id: column

        width: Math.min(430, page.width - 2 * 20)
        x: (page.width - width) / 2
        y: Math.max(page.margin, (page.height - implicitHeight) / 2)
        spacing: 16
    }
}
