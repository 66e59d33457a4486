pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The profile page's details sheet: usage, then the devices of the subscription with their
// links. Everything it shows comes from its details model.
Item {
    id: sheet

    property SubscriptionDetailsModel details

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 48
        clip: true

        ColumnLayout {
            id: content
            x: 24
            y: 24
            width: parent.width - 48
            spacing: Theme.spacingMedium

            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: "جزئیات اشتراک"
                    color: Theme.onSurface
                    font.family: Theme.fontFamily
                    font.pixelSize: 19
                    font.bold: true
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: sheet.details ? sheet.details.status : ""
                    color: sheet.details ? Theme.toneColor(sheet.details.statusTone) : Theme.outline
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                }
            }
            Text {
                text: "شناسه اشتراک:"
                color: Theme.onSurfaceVariant
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            TextEdit {
                Layout.fillWidth: true
                LayoutMirroring.enabled: false
                text: sheet.details ? sheet.details.subscriptionId : ""
                readOnly: true
                selectByMouse: true
                color: Theme.onSurface
                font.family: Theme.monospaceFontFamily
                font.pixelSize: 13
            }
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: sheet.details ? sheet.details.usage : ""
                    color: Theme.onSurfaceVariant
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                }
                Item {
                    Layout.fillWidth: true
                }
                Text {
                    text: sheet.details ? sheet.details.percent : ""
                    color: sheet.details ? Theme.toneColor(sheet.details.percentTone) : Theme.onSurface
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
                    width: parent.width * (sheet.details ? sheet.details.fraction : 0)
                    color: sheet.details && sheet.details.barIsRed ? Theme.statusRed : Theme.primary
                }
            }

            Text {
                Layout.topMargin: Theme.spacingSmall
                text: "دستگاه‌های متصل به این پلن"
                color: Theme.onSurface
                font.family: Theme.fontFamily
                font.pixelSize: 16
                font.bold: true
            }
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                visible: sheet.details && (sheet.details.configLoading || sheet.details.devicesLoading)
                running: visible
            }
            Text {
                Layout.fillWidth: true
                visible: sheet.details && sheet.details.configMissing
                text: "کانفیگ فعال و معتبر VPN برای ساخت لینک اتصال پیدا نشد."
                color: Theme.statusAmber
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                visible: sheet.details && sheet.details.devicesError !== ""
                text: sheet.details ? sheet.details.devicesError : ""
                color: Theme.error
                font.family: Theme.fontFamily
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
            Text {
                visible: sheet.details && !sheet.details.configLoading && !sheet.details.configMissing
                         && !sheet.details.devicesLoading && sheet.details.devicesError === ""
                         && sheet.details.devices.length === 0
                text: "هیچ دستگاهی برای این اشتراک ثبت نشده است."
                color: Theme.onSurfaceVariant
                font.family: Theme.fontFamily
                font.pixelSize: 13
            }
            ListColumn {
                id: deviceList
                spacing: Theme.spacingMedium
                model: sheet.details && !sheet.details.devicesLoading ? sheet.details.devices : []
                delegate: Rectangle {
                    id: deviceCard
                    required property var modelData
                    required property int index
                    readonly property bool hasLink: deviceCard.modelData.link !== ""
                    width: deviceList.width
                    implicitHeight: deviceColumn.implicitHeight + 24
                    radius: Theme.radiusMedium
                    color: Theme.withAlpha(Theme.white, 0.05)
                    border.color: Theme.withAlpha(Theme.white, 0.08)
                    ColumnLayout {
                        id: deviceColumn
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 4
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: Theme.spacingSmall
                            Icon {
                                name: "phone_android"
                                size: 22
                                color: deviceCard.modelData.active ? Theme.statusGreen : Theme.outline
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Text {
                                    text: deviceCard.modelData.name
                                    color: Theme.onSurface
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 14
                                    font.bold: true
                                }
                                Text {
                                    text: deviceCard.modelData.idText
                                    LayoutMirroring.enabled: false
                                    color: Theme.outline
                                    font.family: Theme.monospaceFontFamily
                                    font.pixelSize: 11
                                }
                            }
                            Rectangle {
                                implicitWidth: chipText.implicitWidth + 16
                                implicitHeight: 24
                                radius: 12
                                color: deviceCard.modelData.active ? Theme.withAlpha(Theme.statusGreen, 0.18)
                                                                   : Theme.withAlpha(Theme.white, 0.08)
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: deviceCard.modelData.active ? "فعال" : "غیرفعال"
                                    color: deviceCard.modelData.active ? Theme.statusGreen : Theme.outline
                                    font.family: Theme.fontFamily
                                    font.pixelSize: 11
                                    font.bold: true
                                }
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Text {
                                Layout.fillWidth: true
                                text: deviceCard.hasLink ? "لینک اتصال آماده است" : "لینک اتصال قابل تولید نیست"
                                color: deviceCard.hasLink ? Theme.statusGreen : Theme.onSurfaceVariant
                                font.family: Theme.fontFamily
                                font.pixelSize: 12
                            }
                            ConfigsIconButton {
                                objectName: "copyLinkButton"
                                iconName: "content_copy"
                                tooltip: "کپی لینک VLESS"
                                enabled: deviceCard.hasLink
                                onClicked: sheet.details.copyLink(deviceCard.index)
                            }
                        }
                        TextEdit {
                            Layout.fillWidth: true
                            visible: deviceCard.hasLink
                            LayoutMirroring.enabled: false
                            text: deviceCard.modelData.link
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.NoWrap
                            clip: true
                            color: Theme.onSurfaceVariant
                            font.family: Theme.monospaceFontFamily
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
    }
}
