import QtQuick
import QtQuick.Layouts

// The rows of a model, top to bottom, in one cell of a layout; each row binds its width to the
// list's. A Repeater whose model can change never puts its rows straight into a Qt Quick layout:
// Qt 6.4's layouts go on measuring the rows a Repeater removed until their own next polish, and
// an enclosing layout that is resized first measures them after they were deleted (the program
// crashed). A Column lets go of a removed row at once.
Column {
    property alias model: rows.model
    property alias delegate: rows.delegate

    // An empty list takes no place (nor the layout's spacing).
    visible: rows.count > 0
    Layout.fillWidth: true
    // A Column leaves out rows without a width, and a layout without a height does not lay itself
    // out again when it widens: one pixel keeps the list in place until its rows have their width.
    Layout.minimumHeight: 1

    Repeater {
        id: rows
    }
}
