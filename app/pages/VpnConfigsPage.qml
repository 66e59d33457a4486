pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// "My active subscriptions": tabs, the usage and settings cards of the shown subscription, the
// renew and select buttons. Everything it shows comes from its page model.
Item {
    id: page

    objectName: "vpnConfigsPage"

    property var routeArguments: ({})
    property VpnConfigsModel model: VpnConfigsModel {}

    readonly property color green: Theme.statusGreen
    // The usage card's values (a map, read untyped).
    readonly property var usage: model.usage

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Binding {
        target: page.model
        property: "routeArguments"
        value: page.routeArguments || ({})
    }
    Component.onCompleted: model.open()

    GradientBackground {
        anchors.fill: parent
        topColor: Theme.pageTop
        bottomColor: Theme.background
    }

    // Top bar: back, title with the count, reload.
    RowLayout {
        id: topBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingLarge
        height: 44
        spacing: Theme.spacingMedium

        ConfigsIconButton {
            objectName: "backButton"
            iconName: "arrow_forward"
            tooltip: "بازگشت"
            enabled: !page.model.busy
            onClicked: page.model.back()
        }
        Text {
            text: "اشتراک‌های فعال من"
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.bold: true
        }
        Text {
            visible: !page.model.loading
            text: page.model.countText
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        Item {
            Layout.fillWidth: true
        }
        ConfigsIconButton {
            objectName: "reloadButton"
            iconName: page.model.loading ? "hourglass_empty" : "refresh"
            tooltip: "بارگذاری مجدد"
            enabled: !page.model.busy
            onClicked: page.model.reload()
        }
    }

    // While loading.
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
            text: "در حال بارگذاری اشتراک‌ها..."
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 15
        }
    }

    // Nothing to show.
    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        visible: !page.model.loading && page.model.tabs.length === 0
        spacing: Theme.spacingSmall
        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "inventory_2"
            size: 44
            color: Theme.onSurfaceVariant
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "هیچ اشتراک فعالی پیدا نشد"
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 17
            font.bold: true
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "اشتراک‌های فعال شما پس از خرید موفق در این بخش نمایش داده می‌شوند."
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
    }

    Flickable {
        id: scroller
        visible: !page.model.loading && page.model.tabs.length > 0
        anchors.top: topBar.bottom
        anchors.topMargin: Theme.spacingMedium
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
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

            // One tab per subscription.
            ListView {
                id: tabList
                objectName: "tabs"
                Layout.fillWidth: true
                Layout.preferredHeight: 92
                orientation: ListView.Horizontal
                spacing: Theme.spacingMedium
                clip: true
                model: page.model.tabs
                delegate: Rectangle {
                    id: tab
                    required property var modelData
                    required property int index
                    readonly property bool selected: tab.index === page.model.selectedIndex
                    width: 200
                    height: 88
                    radius: Theme.radiusLarge
                    color: selected ? Theme.withAlpha(Theme.primary, 0.14) : Theme.withAlpha(Theme.white, 0.04)
                    border.width: selected ? 1.5 : 1
                    border.color: selected ? Theme.primary : Theme.withAlpha(Theme.white, 0.1)
                    MouseArea {
                        anchors.fill: parent
                        enabled: !page.model.busy
                        onClicked: page.model.selectTab(tab.index)
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: Theme.spacingSmall
                        Icon {
                            Layout.alignment: Qt.AlignTop
                            name: tab.selected ? "radio_button_checked" : "radio_button_unchecked"
                            color: tab.selected ? Theme.primary : Theme.outline
                            size: 20
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                Layout.fillWidth: true
                                text: tab.modelData.title
                                color: Theme.onSurface
                                font.family: Theme.fontFamily
                                font.pixelSize: 14
                                font.bold: true
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                horizontalAlignment: Text.AlignLeft
                            }
                            Text {
                                text: tab.modelData.expiry
                                color: Theme.onSurfaceVariant
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                            }
                            Text {
                                text: tab.modelData.devices
                                color: Theme.onSurfaceVariant
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }

            // Usage.
            ConfigsCard {
                Layout.fillWidth: true
                visible: page.model.hasShown
                title: "وضعیت حجم و ترافیک"
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSmall
                    Text {
                        text: page.usage.percentText || ""
                        color: page.model.hasShown ? Theme.toneColor(page.usage.percentTone) : Theme.onSurface
                        font.family: Theme.fontFamily
                        font.pixelSize: 16
                        font.bold: true
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        height: 10
                        radius: 5
                        color: Theme.withAlpha(Theme.white, 0.08)
                        Rectangle {
                            anchors.left: parent.left // the leading edge, mirrored
                            height: parent.height
                            radius: 5
                            width: parent.width * (page.usage.fraction || 0)
                            color: page.model.hasShown ? Theme.toneColor(page.usage.barTone) : page.green
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        // A model that never changes: the three columns stay, their values follow
                        // the shown subscription.
                        Repeater {
                            model: [{label: "مصرف شده", key: "used"}, {label: "باقی‌مانده", key: "remaining"},
                                {label: "حجم کل پلن", key: "total"}]
                            delegate: ColumnLayout {
                                id: usageValue
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                spacing: 2
                                Text {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: usageValue.modelData.label
                                    color: Theme.onSurfaceVariant
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 12
                                }
                                Text {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignHCenter
                                    text: page.usage[usageValue.modelData.key] || ""
                                    color: Theme.onSurface
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 14
                                    font.bold: true
                                }
                            }
                        }
                    }
                }
            }

            // Settings.
            ConfigsCard {
                Layout.fillWidth: true
                visible: page.model.hasShown
                title: "تنظیمات اشتراک"
                badge: "فعال"
                ListColumn {
                    id: settingsList
                    spacing: 6
                    model: page.model.settingsRows
                    delegate: RowLayout {
                        id: settingsRow
                        required property var modelData
                        width: settingsList.width
                        Text {
                            text: settingsRow.modelData.label
                            color: Theme.onSurfaceVariant
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        Text {
                            text: settingsRow.modelData.value
                            color: Theme.onSurface
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            font.bold: true
                        }
                    }
                }
            }

            ConfigsActionButton {
                objectName: "renewButton"
                Layout.fillWidth: true
                visible: page.model.hasShown
                text: page.model.renewText
                iconName: "autorenew"
                busy: page.model.renewing
                outlined: true
                enabled: !page.model.busy
                onClicked: page.model.renew()
            }
            ConfigsActionButton {
                objectName: "selectButton"
                Layout.fillWidth: true
                text: page.model.selectText
                iconName: "vpn_key"
                busy: page.model.selecting
                enabled: !page.model.selecting && !page.model.renewing && page.model.hasShown
                onClicked: page.model.openDetails()
            }
        }
    }
}
