import QtQuick
import Tesmir.App

// Faint 1-pixel lines every `cellSize` pixels over the whole item. Decorative only.
Canvas {
    id: grid

    property int cellSize: 38
    property color lineColor: Theme.withAlpha(Theme.white, 0.035)

    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const context = getContext("2d");
        context.reset();
        context.fillStyle = grid.lineColor;
        for (let x = 0; x < grid.width; x += grid.cellSize)
            context.fillRect(x, 0, 1, grid.height);
        for (let y = 0; y < grid.height; y += grid.cellSize)
            context.fillRect(0, y, grid.width, 1);
    }
}
