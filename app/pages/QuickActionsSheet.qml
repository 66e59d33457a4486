import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The home screen's quick actions: each entry closes the sheet with its name and the home
// screen runs it. The removal entry is offered only when a configuration was present.
Item {
    id: sheet

    property bool hasConfig: false

    signal finished(var result)

    objectName: "quickActionsSheet"
    implicitHeight: column.implicitHeight + 2 * Theme.spacingLarge
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    component Entry: ItemDelegate {
        id: entry

        required property string iconName
        required property string title
        required property string subtitle
        property color titleColor: Theme.onSurface

        Layout.fillWidth: true
        Layout.preferredHeight: 62

        background: Rectangle {
            radius: Theme.radiusMedium
            color: entry.hovered ? Theme.withAlpha(Theme.white, 0.06) : "transparent"
        }
        contentItem: RowLayout {
            spacing: Theme.spacingMedium

            Icon {
                name: entry.iconName
                size: 24
                color: entry.titleColor
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Text {
                    Layout.fillWidth: true
                    text: Bidi.rtl(entry.title)
                    horizontalAlignment: Text.AlignLeft
                    color: entry.titleColor
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                }
                Text {
                    Layout.fillWidth: true
                    text: Bidi.rtl(entry.subtitle)
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: Theme.onSurfaceVariant
                    font.family: Theme.fontFamily
                    font.pixelSize: 12
                }
            }
        }
    }
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Theme.outlineVariant
    }

    ColumnLayout {
        id: column

        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
            margins: Theme.spacingLarge
        }
        spacing: 2

        Text {
            Layout.fillWidth: true
            Layout.bottomMargin: Theme.spacingSmall
            text: "مدیریت اتصال"
            horizontalAlignment: Text.AlignLeft
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 18
            font.bold: true
        }
        Entry {
            onClicked: sheet.finished("profile")
            iconName: "person"
            title: "پروفایل کاربری"
            subtitle: "مشاهده نام، ایمیل و تاریخچه اشتراک‌های شما"
        }
        Divider {}
        Entry {
            onClicked: sheet.finished("plans")
            iconName: "workspace_premium"
            title: "اشتراک و پلن‌ها"
            subtitle: "مشاهده پلن‌ها، خرید یا تمدید اشتراک VPN"
        }
        Divider {}
        Entry {
            onClicked: sheet.finished("configs")
            iconName: "list_alt"
            title: "کانفیگ‌های من"
            subtitle: "مشاهده، انتخاب و تغییر کانفیگ فعال"
        }
        Entry {
            onClicked: sheet.finished("newConfig")
            iconName: "add_circle_outline"
            title: "دریافت کانفیگ جدید"
            subtitle: "ساخت یک دستگاه و کانفیگ اختصاصی از سرور"
        }
        Entry {
            onClicked: sheet.finished("import")
            iconName: "content_paste"
            title: "Import کانفیگ"
            subtitle: "وارد کردن لینک یا کانفیگ جدید"
        }
        Divider {
            visible: sheet.hasConfig
        }
        Entry {
            objectName: "revokeEntry"
            visible: sheet.hasConfig
            onClicked: sheet.finished("revoke")
            iconName: "delete_forever"
            title: "حذف دستگاه از سرور"
            subtitle: "حذف دستگاه از Xray و پاک‌سازی کانفیگ فعلی"
            titleColor: Theme.statusRed
        }
    }
}
