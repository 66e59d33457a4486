import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The home screen: the connection state, the big button, the active configuration and the way
// to every other page. Everything it shows comes from HomeModel.
Item {
    id: screen

    readonly property color configColor: Theme.configColor(home.hasConfig)
    readonly property color stateColor: Theme.connectionColor(home.state)

    objectName: "homeScreen"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    HomeModel {
        id: home

        objectName: "homeModel"
    }

    // Decorative background: a dark gradient, three soft glows and a faint grid.
    Item {
        anchors.fill: parent
        enabled: false

        GradientBackground {
            anchors.fill: parent
        }
        SoftGlow {
            x: parent.width * 0.15 - diameter / 2
            y: -diameter / 3
            diameter: 420
            color: Theme.seed
        }
        SoftGlow {
            x: parent.width * 0.85 - diameter / 2
            y: parent.height * 0.35 - diameter / 2
            diameter: 360
            color: Theme.emblemColor(home.state)
            centreOpacity: 0.12
        }
        SoftGlow {
            x: parent.width * 0.4 - diameter / 2
            y: parent.height - diameter / 2
            diameter: 460
            color: Theme.glowViolet
            centreOpacity: 0.1
        }
        GridPattern {
            anchors.fill: parent
        }
    }

    // Top bar: shield, configuration pill, menu.
    RowLayout {
        id: topBar

        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
            margins: Theme.spacingLarge
        }
        spacing: Theme.spacingMedium

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 12
            color: Theme.withAlpha(Theme.white, 0.06)
            border.color: Theme.withAlpha(Theme.white, 0.1)

            Icon {
                anchors.centerIn: parent
                name: "shield"
                size: 22
                color: Theme.primary
            }
        }
        Rectangle {
            objectName: "configPill"
            Layout.preferredHeight: 32
            Layout.preferredWidth: pillRow.implicitWidth + 24
            radius: 16
            color: Theme.withAlpha(screen.configColor, 0.12)
            border.color: Theme.withAlpha(screen.configColor, 0.35)

            Row {
                id: pillRow

                anchors.centerIn: parent
                spacing: 8

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 4
                    color: screen.configColor
                }
                Text {
                    text: Bidi.rtl(home.pillText)
                    color: screen.configColor
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.bold: true
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
        RoundButton {
            objectName: "menuButton"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            enabled: !home.busyNow
            flat: true
            Accessible.name: "مدیریت اتصال"
            onClicked: home.showQuickActions()

            contentItem: Icon {
                name: home.busyNow ? "hourglass_empty" : "menu"
                size: 24
                color: Theme.onSurface
                opacity: parent.enabled ? 1 : 0.5
            }
            background: Rectangle {
                radius: 22
                color: Theme.withAlpha(Theme.white, 0.06)
                border.color: Theme.withAlpha(Theme.white, 0.1)
            }
        }
    }

    ColumnLayout {
        id: content

        anchors {
            top: topBar.bottom
            horizontalCenter: parent.horizontalCenter
            topMargin: Theme.spacingSmall
        }
        width: Math.min(440, parent.width - 2 * Theme.spacingLarge)
        spacing: 6

        VpnStatusIcon {
            Layout.alignment: Qt.AlignHCenter
            model: home
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Tesmir VPN"
            LayoutMirroring.enabled: false
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 26
            font.bold: true
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "امن، سریع و همیشه آماده"
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        // A new state's text is there at once and cross-fades with the old one, which a copy
        // of the line fades out above it.
        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: content.width
            Layout.topMargin: 4
            implicitWidth: statusLine.implicitWidth
            implicitHeight: statusLine.implicitHeight

            Text {
                id: statusLine

                objectName: "statusLine"
                width: parent.width
                text: Bidi.rtl(home.statusText)
                color: screen.stateColor
                // A long failure wraps: the whole message is read, never cut.
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.bold: true

                Behavior on text {
                    SequentialAnimation {
                        // The old text, still the line's until the next action.
                        PropertyAction {
                            target: leavingStatusLine
                            property: "text"
                            value: statusLine.text
                        }
                        PropertyAction {}
                        ParallelAnimation {
                            NumberAnimation {
                                target: statusLine
                                property: "opacity"
                                from: 0
                                to: 1
                                duration: 220
                            }
                            NumberAnimation {
                                target: leavingStatusLine
                                property: "opacity"
                                from: 1
                                to: 0
                                duration: 220
                            }
                        }
                        PropertyAction {
                            target: leavingStatusLine
                            property: "text"
                            value: ""
                        }
                    }
                }
            }
            Text {
                id: leavingStatusLine

                anchors.fill: statusLine
                visible: opacity > 0 && text !== ""
                opacity: 0
                color: statusLine.color
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font: statusLine.font
            }
        }
        Text {
            objectName: "trafficLine"
            Layout.alignment: Qt.AlignHCenter
            visible: home.trafficText !== ""
            text: home.trafficText
            LayoutMirroring.enabled: false
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        // The active configuration; a tap opens its page.
        ItemDelegate {
            id: configCard

            objectName: "configCard"
            Layout.fillWidth: true
            Layout.topMargin: 8
            Layout.preferredHeight: 68
            enabled: !home.busyNow
            onClicked: home.openConfigCard()

            background: Rectangle {
                radius: Theme.radiusLarge
                color: configCard.hovered ? Theme.withAlpha(Theme.white, 0.08) : Theme.withAlpha(Theme.white, 0.05)
                border.color: Theme.withAlpha(Theme.white, 0.1)
                opacity: configCard.enabled ? 1 : 0.55
            }
            contentItem: RowLayout {
                spacing: Theme.spacingMedium
                opacity: configCard.enabled ? 1 : 0.55

                Rectangle {
                    Layout.preferredWidth: 40
                    Layout.preferredHeight: 40
                    radius: 12
                    color: Theme.withAlpha(screen.configColor, 0.15)

                    Icon {
                        anchors.centerIn: parent
                        name: home.hasConfig ? "vpn_key" : "add_link"
                        size: 22
                        color: screen.configColor
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        objectName: "configTitle"
                        Layout.fillWidth: true
                        text: home.configTitle
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                        color: Theme.onSurface
                        font.family: Theme.fontFamily
                        font.pixelSize: 15
                        font.bold: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: Bidi.rtl(home.configSubtitle)
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                        color: Theme.onSurfaceVariant
                        font.family: Theme.fontFamily
                        font.pixelSize: 12
                    }
                }
                Icon {
                    name: "chevron_left"
                    size: 22
                    color: Theme.onSurfaceVariant
                }
            }
        }

        VpnLottieButton {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            model: home
        }
        Text {
            objectName: "buttonHint"
            Layout.alignment: Qt.AlignHCenter
            text: Bidi.rtl(home.hint)
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 13
        }

        // What the connection means for the user's traffic.
        Rectangle {
            objectName: "connectionBadge"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            Layout.preferredHeight: 34
            Layout.preferredWidth: badgeRow.implicitWidth + 28
            radius: 17
            color: Theme.withAlpha(screen.stateColor, 0.1)
            border.color: Theme.withAlpha(screen.stateColor, 0.3)

            Row {
                id: badgeRow

                anchors.centerIn: parent
                spacing: 8

                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: Theme.badgeIcon(home.state)
                    size: 18
                    color: screen.stateColor
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: home.badgeText
                    color: screen.stateColor
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
            }
        }

        // While the kill switch holds traffic without a tunnel: the other way out.
        Button {
            objectName: "releaseTrafficButton"
            Layout.alignment: Qt.AlignHCenter
            visible: home.blocked
            flat: true
            text: "باز کردن اینترنت بدون وی‌پی‌ان"
            font.family: Theme.fontFamily
            onClicked: home.releaseTraffic()
        }
    }
}
