import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The About page: the product, its version, what it does, who made it and how to reach them.
// Right to left; nothing on it opens a link.
Item {
    id: page

    objectName: "AboutPage"

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    AboutPageModel {
        id: model
    }

    // The decorative background: a dark gradient, three soft glows and the 38-pixel grid.
    Item {
        anchors.fill: parent

        GradientBackground {
            anchors.fill: parent
            topColor: Theme.authTop
            bottomColor: Theme.background
        }
        SoftGlow {
            x: page.width - diameter * 0.7
            y: -diameter * 0.35
            diameter: 520
            color: Theme.primary
            centreOpacity: 0.16
        }
        SoftGlow {
            x: -diameter * 0.4
            y: page.height * 0.35
            diameter: 440
            color: Theme.tertiary
            centreOpacity: 0.10
        }
        SoftGlow {
            x: page.width * 0.45
            y: page.height - diameter * 0.45
            diameter: 380
            color: Theme.aboutGreen
            centreOpacity: 0.07
        }
        GridPattern {
            anchors.fill: parent
        }
    }

    Flickable {
        id: list

        anchors.top: topRow.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        contentHeight: content.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollCue {
        }

        ColumnLayout {
            id: content

            width: Math.min(640, list.width - 40)
            x: (list.width - width) / 2
            y: 8
            spacing: 0

            // The logo.
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 104
                implicitHeight: 104
                radius: 52
                color: Theme.surfaceContainerLow
                border.color: Theme.withAlpha(Theme.primary, 0.35)
                border.width: 2

                Image {
                    id: logo

                    anchors.fill: parent
                    anchors.margins: 2
                    source: "qrc:/qt/qml/Tesmir/App/assets/icon.png"
                    sourceSize.width: 200
                    sourceSize.height: 200
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                }
                Icon {
                    anchors.centerIn: parent
                    visible: logo.status === Image.Error
                    name: "vpn_key"
                    size: 44
                    color: Theme.primary
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                text: "Tesmir VPN"
                color: Theme.onSurface
                font.pixelSize: 30
                font.weight: Font.Bold
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                text: "اتصال امن، سریع و بدون دردسر"
                color: Theme.onSurfaceVariant
                font.pixelSize: 15
            }
            // The version pill.
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                implicitWidth: versionText.implicitWidth + 28
                implicitHeight: versionText.implicitHeight + 10
                radius: height / 2
                color: Theme.withAlpha(Theme.aboutGreen, 0.14)
                border.color: Theme.withAlpha(Theme.aboutGreen, 0.45)

                Label {
                    id: versionText

                    objectName: "versionPill"
                    anchors.centerIn: parent
                    text: model.versionPillText
                    color: Theme.lightGreen
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
            }

            AboutCard {
                Layout.fillWidth: true
                Layout.topMargin: 24
                icon: "info"
                title: "درباره برنامه"
                Label {
                    Layout.fillWidth: true
                    text: "تسمیر VPN برای مدیریت ساده‌ی اشتراک‌ها، مشاهده میزان مصرف اینترنت و دریافت کانفیگ اتصال طراحی شده است. هدف ما این است که اتصال امن شما، به‌سادگی چند لمس روی صفحه باشد."
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 14
                    lineHeight: 1.5
                    wrapMode: Text.Wrap
                    // Ragged at the left end: justified, the line around "VPN" was stretched into
                    // wide holes beside the Latin word.
                    horizontalAlignment: Text.AlignLeft
                }
            }
            AboutCard {
                Layout.fillWidth: true
                Layout.topMargin: 14
                icon: "verified_user"
                title: "ویژگی‌ها"
                FeatureRow {
                    icon: "speed"
                    text: "دریافت و مدیریت سریع کانفیگ‌ها"
                }
                FeatureRow {
                    icon: "data_usage"
                    text: "نمایش دقیق حجم مصرف‌شده و باقی‌مانده"
                }
                FeatureRow {
                    icon: "devices"
                    text: "مدیریت دستگاه‌های متصل به اشتراک"
                }
                FeatureRow {
                    icon: "shield"
                    text: "اتصال امن با پروتکل VLESS"
                }
            }
            AboutCard {
                Layout.fillWidth: true
                Layout.topMargin: 14
                icon: "code"
                title: "توسعه‌دهنده"
                AboutInfoRow {
                    icon: "person"
                    label: "  تیم توسعه"
                    value: "تیم تسمیر"
                }
            }
            AboutCard {
                Layout.fillWidth: true
                Layout.topMargin: 14
                icon: "support_agent"
                title: "ارتباط با ما"
                AboutInfoRow {
                    icon: "mail"
                    label: "  ایمیل پشتیبانی"
                    value: "support@tesmir.app"
                    valueLeftToRight: true
                }
                AboutInfoRow {
                    icon: "public"
                    label: "  وب‌سایت"
                    value: "https://tesmir.app"
                    valueLeftToRight: true
                }
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                // The right-to-left mark makes the line a right-to-left paragraph (it would otherwise
                // take its direction from "Tesmir" and put the full stop after the first Persian word).
                text: "\u200F© 2025 Tesmir VPN — همه حقوق محفوظ است."
                color: Theme.withAlpha(Theme.white, 0.35)
                font.pixelSize: 12
            }
        }
    }

    // The top row stays in place while the list scrolls.
    RowLayout {
        id: topRow

        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 16
        spacing: 12

        RoundButton {
            objectName: "backButton"
            implicitWidth: 44
            implicitHeight: 44
            padding: 0
            flat: false
            ToolTip.visible: hovered
            ToolTip.text: "بازگشت"
            onClicked: model.goBack()
            contentItem: Icon {
                name: "arrow_forward"
                size: 22
                color: Theme.onSurface
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 44
            radius: 14
            color: Theme.withAlpha(Theme.white, 0.05)
            border.color: Theme.withAlpha(Theme.white, 0.07)

            // The leading edge (the right one, as the page is mirrored): beside the back button.
            Row {
                anchors.left: parent.left
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "info"
                    size: 20
                    color: Theme.primary
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "درباره ما"
                    color: Theme.onSurface
                    font.pixelSize: 16
                    font.weight: Font.Bold
                }
            }
        }
    }
}
