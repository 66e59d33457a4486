import QtQuick
import QtQuick.Controls
import Tesmir.App

// Shows the sheet the shell's sheet presenter holds: its component slides up from the bottom
// over a dimmed page. A sheet closes itself by emitting `finished(result)`; a click on the
// backdrop or Escape dismisses it. A draggable sheet follows its handle between its bounds.
Item {
    id: host

    readonly property SheetPresenter sheets: Shell.sheets
    // The sheet's height as a share of the window, while the user drags it.
    property real fraction: 0

    Connections {
        target: host.sheets
        function onChanged() {
            if (host.sheets.open) {
                host.fraction = host.sheets.initialFraction;
                content.setSource(host.sheets.component, host.sheets.properties);
                popup.open();
            } else {
                popup.close();
            }
        }
    }
    Connections {
        target: content.item
        ignoreUnknownSignals: true
        function onFinished(result) {
            host.sheets.close(result);
        }
    }

    // The dimmed page behind the sheet (the popup's own dimming has one fixed shade).
    Rectangle {
        anchors.fill: parent
        color: Theme.black
        opacity: popup.visible ? host.sheets.backdropOpacity : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 200
            }
        }
    }

    Popup {
        id: popup

        objectName: "bottomSheet"
        parent: Overlay.overlay
        width: Math.min(640, host.width)
        x: (host.width - width) / 2
        y: host.height - height
        height: host.fraction > 0 ? host.height * host.fraction : Math.min(host.height * 0.9, content.implicitHeight + 24)
        modal: true
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: {
            host.sheets.close();
            content.source = "";
        }

        dim: false
        enter: Transition {
            NumberAnimation {
                property: "y"
                from: host.height
                duration: 250
                easing.type: Easing.OutCubic
            }
        }
        exit: Transition {
            NumberAnimation {
                property: "y"
                to: host.height
                duration: 200
                easing.type: Easing.InCubic
            }
        }
        background: Rectangle {
            radius: 28
            color: Theme.surfaceContainerLow
            // Square lower corners: the sheet sits on the window's edge.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 28
                color: parent.color
            }
        }

        Item {
            anchors.fill: parent
            // The drag handle.
            Rectangle {
                id: handle
                anchors.horizontalCenter: parent.horizontalCenter
                y: 10
                width: 32
                height: 4
                radius: 2
                color: Theme.onSurfaceVariant
                opacity: 0.4
            }
            DragHandler {
                property real startFraction: 0

                enabled: host.sheets.draggable
                target: null
                xAxis.enabled: false
                onActiveChanged: startFraction = host.fraction
                onTranslationChanged: {
                    const wanted = startFraction - translation.y / host.height;
                    host.fraction = Math.max(host.sheets.minFraction, Math.min(host.sheets.maxFraction, wanted));
                }
            }
            Loader {
                id: content
                anchors.fill: parent
                anchors.topMargin: 24
            }
        }
    }
}
