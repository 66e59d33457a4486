import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// Draws the snack bar the shell's presenter holds: a full-width bar at the bottom, or floating
// 16 pixels from the edges with rounded corners; right to left. Takes input only on the bar.
Item {
    id: host

    readonly property SnackBarPresenter bars: Shell.snackBars

    // A popup of its own, so that it is drawn over the sheets and dialogs (popups too) and its
    // action can be pressed while a sheet is open. Not modal: the page keeps its input.
    Popup {
        id: popup

        objectName: "snackBarPopup"
        parent: Overlay.overlay
        z: 100
        modal: false
        focus: false
        closePolicy: Popup.NoAutoClose
        padding: 0
        x: host.bars.floating ? 16 : 0
        y: host.height - height - (host.bars.floating ? 16 : 0)
        width: host.width - 2 * x
        height: Math.max(48, content.implicitHeight + 28)
        visible: bar.opacity > 0
        enter: Transition {
        }
        exit: Transition {
        }
        background: null

        // The popup's own content item holds the bar (an id inside a deferred contentItem would
        // make its creation immediate).
        Rectangle {
            id: bar

            anchors.fill: parent

            objectName: "snackBar"
            radius: host.bars.floating ? 8 : 0
            color: Theme.messageColor(host.bars.kind)
            opacity: host.bars.shown ? 1 : 0
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            Behavior on opacity  {
                NumberAnimation {
                    duration: 150
                }
            }
            transform: Translate {
                id: slide
            }

            // Each new bar rises into place.
            Connections {
                target: host.bars
                function onSerialChanged() {
                    rise.restart();
                }
            }
            NumberAnimation {
                id: rise
                target: slide
                property: "y"
                from: 24
                to: 0
                duration: 250
                easing.type: Easing.OutCubic
            }

            // Clicks on the bar stay on the bar.
            MouseArea {
                anchors.fill: parent
            }

            RowLayout {
                id: content

                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12

                Icon {
                    visible: host.bars.icon !== ""
                    name: host.bars.icon
                    color: Theme.messageIconColor(host.bars.kind)
                    size: 22
                }
                Label {
                    objectName: "snackBarText"
                    Layout.fillWidth: true
                    text: Bidi.rtl(host.bars.text)
                    color: Theme.white
                    font.family: host.bars.fontFamily !== "" ? host.bars.fontFamily : Theme.fontFamily
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    // The bar is mirrored: the leading (left) edge is on the right.
                    horizontalAlignment: host.bars.centred ? Text.AlignHCenter : Text.AlignLeft
                }
                Button {
                    visible: host.bars.actionText !== ""
                    text: host.bars.actionText
                    flat: true
                    onClicked: host.bars.pressAction()
                }
            }
        }
    }
}
