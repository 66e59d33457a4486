import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import Tesmir.App

// The gate's loading screen: the pulsing emblem with its turning ring, the title, a sweeping
// progress bar and, at the bottom, the slogan and the program's version.
Item {
    id: screen

    objectName: "auth_loading_screen"

    // The three repeating animations: 0 → 1 (and back for pulse and progress).
    property real pulse
    property real ring
    property real progress

    SequentialAnimation on pulse {
        loops: Animation.Infinite
        NumberAnimation {
            from: 0
            to: 1
            duration: 1800
        }
        NumberAnimation {
            from: 1
            to: 0
            duration: 1800
        }
    }
    NumberAnimation on ring {
        loops: Animation.Infinite
        from: 0
        to: 1
        duration: 2600
    }
    SequentialAnimation on progress {
        loops: Animation.Infinite
        NumberAnimation {
            from: 0
            to: 1
            duration: 1400
        }
        NumberAnimation {
            from: 1
            to: 0
            duration: 1400
        }
    }

    AuthLoadingModel {
        id: model
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        // The emblem.
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 180
            height: 180

            SoftGlow {
                anchors.centerIn: parent
                diameter: 154 + 18 * screen.pulse
                color: Theme.primary
                centreOpacity: 0.18 + 0.12 * screen.pulse
            }
            Shape {
                id: ring

                anchors.centerIn: parent
                width: 150
                height: 150
                rotation: screen.ring * 360

                ShapePath {
                    strokeColor: Theme.primary
                    strokeWidth: 3
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc {
                        centerX: 75
                        centerY: 75
                        radiusX: 73
                        radiusY: 73
                        startAngle: -90
                        sweepAngle: 0.72 * 360
                    }
                }
            }
            Image {
                id: icon

                anchors.centerIn: parent
                width: 122
                height: 122
                source: "qrc:/qt/qml/Tesmir/App/assets/icon.png"
                sourceSize.width: 244
                sourceSize.height: 244
                fillMode: Image.PreserveAspectFit
                smooth: true
            }
            // Without the picture: a shield on a dark field.
            Rectangle {
                anchors.centerIn: parent
                width: 122
                height: 122
                radius: 61
                visible: icon.status === Image.Error
                color: Theme.surfaceContainerLow
                Icon {
                    anchors.centerIn: parent
                    name: "shield"
                    size: 56
                    color: Theme.primary
                }
            }
            BusyIndicator {
                objectName: "busyIndicator"
                x: 180 - 34
                y: 180 - 34
                width: 28
                height: 28
                running: true
            }
        }

        Item {
            width: 1
            height: 22
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "TESMIR VPN"
            color: Theme.onSurface
            font.pixelSize: 26
            font.weight: Font.Bold
            font.letterSpacing: 3
        }
        Item {
            width: 1
            height: 8
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "در حال بررسی حساب کاربری"
            color: Theme.onSurfaceVariant
            font.pixelSize: 15
        }
        Item {
            width: 1
            height: 22
        }
        // The progress track and its sweeping bar (alignment progress × 1.25 − 1, from the left).
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 148
            height: 4
            radius: 2
            color: Theme.withAlpha(Theme.white, 0.08)
            clip: true

            Rectangle {
                x: (148 - 72) * (screen.progress * 1.25) / 2
                width: 72
                height: 4
                radius: 2
                color: Theme.primary
            }
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        spacing: 6

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Secure connection, simplified."
            color: Theme.onSurfaceVariant
            font.pixelSize: 13
        }
        Label {
            objectName: "versionText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: model.versionText
            color: Theme.outline
            font.family: Theme.monospaceFontFamily
            font.pixelSize: 11
        }
    }
}
