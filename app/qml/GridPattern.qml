import QtQuick

// Faint 1-pixel lines every `cellSize` pixels over the whole item. Decorative only.
Item {
    id: grid

    property int cellSize: 38
    property color lineColor: Qt.rgba(1, 1, 1, 0.035)

    clip: true

    Repeater {
        model: Math.floor(grid.width / grid.cellSize) + 1
        delegate: Rectangle {
            required property int index
            x: index * grid.cellSize
            width: 1
            height: grid.height
            color: grid.lineColor
        }
    }
    Repeater {
        model: Math.floor(grid.height / grid.cellSize) + 1
        delegate: Rectangle {
            required property int index
            y: index * grid.cellSize
            width: grid.width
            height: 1
            color: grid.lineColor
        }
    }
}
