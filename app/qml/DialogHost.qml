import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// Shows the question the shell's dialog presenter holds: title (with its icon), message, a
// cancel and a confirm button, right to left. Escape or a click outside answers "no".
Item {
    id: host

    readonly property DialogPresenter dialogs: Shell.dialogs

    Connections {
        target: host.dialogs
        function onChanged() {
            if (host.dialogs.open)
                popup.open();
            else
                popup.close();
        }
    }

    Popup {
        id: popup

        objectName: "confirmDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, host.width - 48)
        modal: true
        dim: true
        padding: 24
        // The page behind darkens, as under a sheet (the style's own dim is a light grey).
        // The popup sets the dim's opacity to 1 when it opens, so the shade is in the colour.
        Overlay.modal: Rectangle {
            color: Theme.withAlpha(Theme.scrim, 0.54)
            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                }
            }
        }
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: host.dialogs.answer(false)

        background: Rectangle {
            radius: 28
            color: Theme.surfaceContainerHigh
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 16
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            RowLayout {
                spacing: 12
                Icon {
                    visible: host.dialogs.icon !== ""
                    name: host.dialogs.icon
                    color: host.dialogs.destructive ? Theme.statusRed : Theme.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: Bidi.rtl(host.dialogs.title)
                    color: Theme.onSurface
                    font.pixelSize: 20
                    font.bold: true
                    wrapMode: Text.Wrap
                    }
            }
            Label {
                Layout.fillWidth: true
                text: Bidi.rtl(host.dialogs.message)
                color: Theme.onSurfaceVariant
                font.pixelSize: 14
                lineHeight: 1.4
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignLeft
                spacing: 8
                Button {
                    objectName: "dialogCancel"
                    text: host.dialogs.cancelText
                    flat: true
                    onClicked: host.dialogs.answer(false)
                }
                Button {
                    id: confirm

                    objectName: "dialogConfirm"
                    text: host.dialogs.confirmText
                    onClicked: host.dialogs.answer(true)
                    background: Rectangle {
                        implicitWidth: 88
                        implicitHeight: 40
                        radius: 20
                        color: host.dialogs.destructive ? Theme.statusRed : Theme.primary
                        opacity: confirm.down ? 0.8 : 1
                    }
                    contentItem: Label {
                        text: confirm.text
                        color: host.dialogs.destructive ? Theme.white : Theme.onPrimary
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
}
