import QtQuick
import QtQuick.Layouts
import Tesmir.App

// The translucent card that holds an account screen's form.
Rectangle {
    default property alias content: column.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 2 * 20
    radius: Theme.radiusExtraLarge
    color: Qt.rgba(0.08, 0.1, 0.16, 0.86)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    ColumnLayout {
        id: column

        anchors.fill: parent
        anchors.margins: 20
        spacing: 14
    }
}
