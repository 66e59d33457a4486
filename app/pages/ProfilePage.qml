pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The profile page: the user, their subscriptions with the traffic used, sign-out and About.
// Everything it shows comes from its page model.
Item {
    id: page

    objectName: "profilePage"

    property var routeArguments: ({})
    property ProfileModel model: ProfileModel {}

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Component.onCompleted: model.open()

    GradientBackground {
        anchors.fill: parent
        topColor: Theme.pageTop
        bottomColor: Theme.background
    }

    RowLayout {
        id: topBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingLarge
        height: 44
        ConfigsIconButton {
            objectName: "backButton"
            iconName: "arrow_forward"
            tooltip: "بازگشت"
            enabled: !page.model.signingOut
            onClicked: page.model.back()
        }
        Item {
            Layout.fillWidth: true
        }
        ConfigsIconButton {
            objectName: "logoutButton"
            iconName: "logout"
            tooltip: "خروج از حساب"
            busy: page.model.signingOut
            enabled: !page.model.signingOut
            onClicked: page.model.signOut()
        }
    }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: topBar.verticalCenter
        text: "پروفایل کاربری"
        color: Theme.onSurface
        font.family: Theme.fontFamily
        font.pixelSize: 20
        font.bold: true
    }

    // Loading.
    ColumnLayout {
        anchors.centerIn: parent
        visible: page.model.loading
        spacing: Theme.spacingMedium
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: parent.visible
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "در حال دریافت پروفایل..."
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
    }

    // The load failed.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        visible: !page.model.loading && page.model.loadError !== ""
        spacing: Theme.spacingMedium
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 44
            color: Theme.error
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "دریافت اطلاعات ناموفق بود"
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.bold: true
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: Bidi.rtl(page.model.loadError)
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }
        ConfigsActionButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 200
            text: "تلاش مجدد"
            iconName: "refresh"
            onClicked: page.model.reload()
        }
    }

    Flickable {
        id: scroller
        visible: !page.model.loading && page.model.loadError === ""
        anchors.top: topBar.bottom
        anchors.topMargin: Theme.spacingMedium
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: aboutButton.top
        contentWidth: width
        contentHeight: column.implicitHeight + Theme.spacingLarge
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        onDragEnded: if (contentY < -72) page.model.reload()

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 2 * Theme.spacingLarge, 760)
            x: (scroller.width - width) / 2
            spacing: Theme.spacingLarge

            // The user.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 96
                radius: Theme.radiusLarge
                color: Theme.withAlpha(Theme.white, 0.05)
                border.color: Theme.withAlpha(Theme.white, 0.08)
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: Theme.spacingLarge
                    Rectangle {
                        width: 60
                        height: 60
                        radius: 30
                        color: Theme.primaryContainer
                        Text {
                            objectName: "initialBadge"
                            anchors.centerIn: parent
                            text: page.model.initial
                            color: Theme.onPrimaryContainer
                            font.family: Theme.fontFamily
                            font.pixelSize: 26
                            font.bold: true
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        // Both lines fill the column, so it takes the row's free width and keeps
                        // them beside the initial whatever direction their text reads in.
                        Text {
                            objectName: "userName"
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignLeft // the leading edge, mirrored
                            elide: Text.ElideRight
                            text: page.model.displayName
                            color: Theme.onSurface
                            font.family: Theme.fontFamily
                            font.pixelSize: 17
                            font.bold: true
                        }
                        Text {
                            objectName: "userEmail"
                            Layout.fillWidth: true
                            // E-mail addresses read left to right, on the leading (right) side.
                            text: page.model.email
                            LayoutMirroring.enabled: false
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideLeft
                            color: Theme.onSurfaceVariant
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                        }
                    }
                    Rectangle {
                        implicitWidth: activeText.implicitWidth + 18
                        implicitHeight: 26
                        radius: 13
                        color: Theme.withAlpha(Theme.statusGreen, 0.18)
                        Text {
                            id: activeText
                            anchors.centerIn: parent
                            text: "فعال"
                            color: Theme.statusGreen
                            font.family: Theme.fontFamily
                            font.pixelSize: 12
                            font.bold: true
                        }
                    }
                }
            }

            Text {
                text: page.model.subscriptionsHeading
                color: Theme.onSurface
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
            }

            ListColumn {
                id: subscriptionList
                spacing: Theme.spacingMedium
                model: page.model.subscriptions
                delegate: Rectangle {
                    id: subscriptionCard
                    required property var modelData
                    required property int index
                    width: subscriptionList.width
                    implicitHeight: cardColumn.implicitHeight + 28
                    radius: Theme.radiusLarge
                    color: Theme.withAlpha(Theme.white, 0.05)
                    border.color: Theme.withAlpha(Theme.white, 0.08)
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.model.openDetails(subscriptionCard.index)
                    }
                    ColumnLayout {
                        id: cardColumn
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 6
                        RowLayout {
                            Layout.fillWidth: true
                            Icon {
                                name: "vpn_lock"
                                color: Theme.primary
                                size: 22
                            }
                            Text {
                                text: "اشتراک VPN"
                                color: Theme.onSurface
                                font.family: Theme.fontFamily
                                font.pixelSize: 15
                                font.bold: true
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Text {
                                text: subscriptionCard.modelData.status
                                color: Theme.toneColor(subscriptionCard.modelData.statusTone)
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.bold: true
                            }
                        }
                        Text {
                            text: subscriptionCard.modelData.shortId
                            color: Theme.outline
                            font.family: Theme.monospaceFontFamily
                            font.pixelSize: 12
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                text: subscriptionCard.modelData.usage
                                color: Theme.onSurfaceVariant
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                            Text {
                                text: subscriptionCard.modelData.percent
                                color: Theme.toneColor(subscriptionCard.modelData.barTone)
                                font.family: Theme.fontFamily
                                font.pixelSize: 13
                                font.bold: true
                            }
                        }
                        Rectangle {
                            Layout.fillWidth: true
                            height: 8
                            radius: 4
                            color: Theme.withAlpha(Theme.white, 0.08)
                            Rectangle {
                                anchors.left: parent.left // the leading edge, mirrored
                                height: parent.height
                                radius: 4
                                width: parent.width * subscriptionCard.modelData.fraction
                                color: Theme.toneColor(subscriptionCard.modelData.barTone)
                            }
                        }
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                visible: page.model.subscriptions.length === 0
                spacing: Theme.spacingSmall
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: "هیچ اشتراکی پیدا نشد"
                    color: Theme.onSurface
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "پس از خرید اشتراک، اطلاعات آن در این قسمت نمایش داده می‌شود."
                    color: Theme.onSurfaceVariant
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    ConfigsIconButton {
        id: aboutButton
        objectName: "aboutButton"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: Theme.spacingLarge
        iconName: "info_outline"
        tooltip: "درباره ما"
        onClicked: page.model.openAbout()
    }
    ConfigsIconButton {
        objectName: "settingsButton"
        anchors.verticalCenter: aboutButton.verticalCenter
        anchors.right: aboutButton.left
        anchors.rightMargin: Theme.spacingMedium
        iconName: "settings"
        tooltip: "تنظیمات"
        onClicked: page.model.openSettings()
    }
}
