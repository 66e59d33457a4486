import QtQuick
import QtQuick.Layouts
import Tesmir.App

// The translucent card that holds an account screen's form.
Rectangle {
    default property alias content: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * 20
    radius: Theme.radiusExtraLarge
    color: Theme.withAlpha(Theme.authCard, 0.86)
    border.width: 1
    border.color: Theme.withAlpha(Theme.white, 0.08)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 20
        spacing: 14
    }
}
