import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tesmir.App

// The account screens' buttons: an icon and a text, or a progress ring while `busy` (the two
// cross-fade in 180 ms); with `ringForIcon` the ring takes only the icon's place and the text
// stays. Filled in `fill`, or outlined in it.
Button {
    id: button

    property string iconName
    property bool busy: false
    property bool ringForIcon: false
    property color fill: Theme.authBlue
    property bool outlined: false
    readonly property color ink: outlined ? fill : Theme.white

    Layout.fillWidth: true
    implicitHeight: 54
    font.family: Theme.fontFamily
    font.pixelSize: 15
    font.bold: true

    background: Rectangle {
        radius: Theme.radiusLarge
        color: button.outlined ? "transparent" : button.fill
        opacity: button.enabled ? (button.down ? 0.85 : 1) : 0.45
        border.width: button.outlined ? 1.5 : 0
        border.color: button.fill
    }
    contentItem: Item {
        implicitHeight: 24
        Row {
            anchors.centerIn: parent
            spacing: Theme.spacingSmall
            opacity: button.busy && !button.ringForIcon ? 0 : 1
            Behavior on opacity  {
                NumberAnimation {
                    duration: 180
                }
            }
            Item {
                implicitWidth: 22
                implicitHeight: 22
                anchors.verticalCenter: parent.verticalCenter
                Icon {
                    anchors.centerIn: parent
                    name: button.iconName
                    size: 20
                    color: button.ink
                    opacity: button.busy ? 0 : 1
                    Behavior on opacity  {
                        NumberAnimation {
                            duration: 180
                        }
                    }
                }
                AuthProgressRing {
                    objectName: "busyRingForIcon"
                    anchors.centerIn: parent
                    diameter: 20
                    color: button.ink
                    opacity: button.busy && button.ringForIcon ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity  {
                        NumberAnimation {
                            duration: 180
                        }
                    }
                }
            }
            Text {
                text: button.text
                color: button.ink
                font: button.font
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        AuthProgressRing {
            objectName: "busyRing"
            anchors.centerIn: parent
            diameter: 22
            color: button.ink
            opacity: button.busy && !button.ringForIcon ? 1 : 0
            visible: opacity > 0
            Behavior on opacity  {
                NumberAnimation {
                    duration: 180
                }
            }
        }
    }
}
