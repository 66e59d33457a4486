import QtQuick
import QtQuick.Controls
import Tesmir.App

// The root view TesmirVpnApp: the pages on a stack that the navigator moves, starting with the
// authentication gate, and above them the hosts of sheets, dialogs and snack bars.
Rectangle {
    id: app

    objectName: "TesmirVpnApp"
    color: Theme.background

    Behavior on color {
        ColorAnimation {
            duration: Theme.themeAnimationDuration
        }
    }

    // Made by the stack from a component, so that the stack owns the gate and destroys it (with
    // the home or login screen it holds) once a route replaces everything; an item given as it
    // is would stay alive behind the routes.
    Component {
        id: gate

        AppGate {}
    }
    StackView {
        id: pages

        objectName: "pages"
        anchors.fill: parent
        initialItem: gate
        Component.onCompleted: Shell.navigator.viewStarted()
    }
    Connections {
        target: Shell.navigator
        function onPushRequested(url, properties) {
            Shell.navigator.pageCreated(pages.push(url, properties));
        }
        function onPopRequested() {
            pages.pop();
        }
        function onReplaceAllRequested(url, properties) {
            Shell.navigator.pageCreated(pages.replace(null, url, properties));
        }
    }

    SheetHost {
        anchors.fill: parent
    }
    DialogHost {
        anchors.fill: parent
    }
    SnackBarHost {
        anchors.fill: parent
    }
}
