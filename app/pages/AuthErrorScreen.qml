import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The gate's error screen: the account check failed; a card with a retry button.
Item {
    id: screen

    objectName: "auth_error_screen"

    // The retry button (always enabled).
    signal retryRequested

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 48)
        height: card.implicitHeight + 56
        radius: 24
        color: Theme.withAlpha(Theme.surfaceContainer, 0.92)
        border.color: Theme.withAlpha(Theme.white, 0.06)

        ColumnLayout {
            id: card

            anchors.fill: parent
            anchors.margins: 28
            spacing: 14

            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: "cloud_off"
                size: 48
                color: Theme.error
            }
            Label {
                Layout.fillWidth: true
                text: "بررسی حساب انجام نشد"
                color: Theme.onSurface
                font.pixelSize: 20
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: "ارتباط اینترنت و سرویس را بررسی کن، سپس دوباره تلاش کن."
                color: Theme.onSurfaceVariant
                font.pixelSize: 14
                lineHeight: 1.4
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Button {
                id: retry

                objectName: "retryButton"
                Layout.fillWidth: true
                Layout.topMargin: 6
                onClicked: screen.retryRequested()
                background: Rectangle {
                    implicitHeight: 48
                    radius: 14
                    color: Theme.primary
                    opacity: retry.down ? 0.85 : 1
                }
                // Mirrored with the screen: the symbol leads, on the right.
                contentItem: Item {
                    implicitHeight: 24
                    Row {
                        anchors.centerIn: parent
                        spacing: 8
                        Icon {
                            name: "refresh"
                            size: 20
                            color: Theme.onPrimary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            text: "تلاش مجدد"
                            color: Theme.onPrimary
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
