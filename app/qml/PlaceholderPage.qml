import QtQuick
import QtQuick.Controls
import Tesmir.App

// Shown for a route whose screen is not in the app yet.
Rectangle {
    id: page

    // The route this page stands in for.
    property string route
    property var routeArguments: ({})

    color: Theme.background

    Label {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        text: "این صفحه (" + page.route + ") با نسخهٔ بعدی برنامه می‌آید."
        color: Theme.onSurfaceVariant
        font.pixelSize: 16
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
