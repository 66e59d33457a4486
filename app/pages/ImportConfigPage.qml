pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The import page: paste or type a share link, several links, a subscription or its address,
// choose a server when there are several, or remove the active configuration. Everything it
// shows comes from ImportConfigModel.
Item {
    id: screen

    objectName: "importConfigPage"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    ImportConfigModel {
        id: page

        objectName: "importConfigModel"
    }
    Connections {
        target: page
        function onLinkFieldFocusRequested() {
            linkField.cursorPosition = linkField.length;
            linkField.forceActiveFocus();
        }
        function onFocusReleased() {
            linkField.focus = false;
        }
    }

    component Card: Rectangle {
        radius: Theme.radiusLarge
        color: Theme.withAlpha(Theme.white, 0.05)
        border.color: Theme.withAlpha(Theme.white, 0.1)
    }
    component Label: Text {
        color: Theme.onSurface
        font.family: Theme.fontFamily
        font.pixelSize: 14
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
    }

    // Decorative background: a gradient, glows and a grid.
    Item {
        anchors.fill: parent
        enabled: false

        GradientBackground {
            anchors.fill: parent
        }
        SoftGlow {
            x: parent.width * 0.85 - diameter / 2
            y: -diameter / 3
            diameter: 400
            color: Theme.seed
        }
        SoftGlow {
            x: parent.width * 0.1 - diameter / 2
            y: parent.height * 0.7 - diameter / 2
            diameter: 380
            color: Theme.statusGreen
            centreOpacity: 0.08
        }
        GridPattern {
            anchors.fill: parent
        }
    }

    // Top bar: back, title, status dot.
    RowLayout {
        id: topBar

        anchors {
            top: parent.top
            left: parent.left
            right: parent.right
            margins: Theme.spacingMedium
        }
        spacing: Theme.spacingMedium

        RoundButton {
            objectName: "backButton"
            flat: true
            enabled: page.canGoBack
            Accessible.name: "بازگشت"
            onClicked: page.goBack()

            contentItem: Icon {
                name: "arrow_forward"
                color: Theme.onSurface
                opacity: parent.enabled ? 1 : 0.4
            }
        }
        Label {
            Layout.fillWidth: true
            text: "مدیریت کانفیگ"
            font.pixelSize: 20
            font.bold: true
        }
        Rectangle {
            objectName: "statusDot"
            Layout.rightMargin: Theme.spacingSmall
            width: 10
            height: 10
            radius: 5
            color: Theme.configColor(page.hasConfig)
        }
    }

    Flickable {
        id: scroller

        anchors {
            top: topBar.bottom
            bottom: parent.bottom
            left: parent.left
            right: parent.right
        }
        contentHeight: column.implicitHeight + 2 * Theme.spacingLarge
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        onMovementStarted: {
            linkField.focus = false;
            revealPending = false;
        }

        // The list of servers appears below the import button, mostly under the window's edge:
        // as soon as it is laid out (its place and the page's height known), the page scrolls up
        // to its title, unless the reader scrolls first.
        readonly property bool listShown: page.choosing
        property bool revealPending: false
        onListShownChanged: revealPending = listShown
        onContentHeightChanged: if (revealPending)
            revealList()

        function revealList() {
            const target = serverList.y + column.y - Theme.spacingMedium;
            const end = contentHeight - height;
            contentY = Math.max(0, Math.min(target, end));
            if (serverList.y > 0 && target <= end)
                revealPending = false;
        }

        ScrollBar.vertical: ScrollCue {
        }

        // A tap outside the field takes the focus away from it.
        TapHandler {
            onTapped: linkField.focus = false
        }

        ColumnLayout {
            id: column

            x: (scroller.width - width) / 2
            y: Theme.spacingSmall
            width: Math.min(560, scroller.width - 2 * Theme.spacingLarge)
            spacing: Theme.spacingMedium

            // Header.
            RowLayout {
                objectName: "importHero"
                Layout.fillWidth: true
                spacing: Theme.spacingLarge

                Rectangle {
                    Layout.preferredWidth: 56
                    Layout.preferredHeight: 56
                    radius: 18
                    color: Theme.withAlpha(Theme.configHeroColor(page.config), 0.15)

                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 36
                        height: 36
                        visible: page.busy
                        running: page.busy
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: !page.busy
                        name: Theme.configHeroIcon(page.config)
                        size: 30
                        color: Theme.configHeroColor(page.config)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Label {
                        Layout.fillWidth: true
                        text: Bidi.rtl(page.heroTitle)
                        font.pixelSize: 18
                        font.bold: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: Bidi.rtl(page.heroSubtitle)
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 13
                    }
                }
            }

            // The active configuration.
            Card {
                objectName: "currentConfigCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 64
                visible: page.hasConfig

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Theme.spacingLarge
                    anchors.rightMargin: Theme.spacingSmall
                    spacing: Theme.spacingMedium

                    Icon {
                        name: "vpn_key"
                        color: Theme.configColor(page.hasConfig)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0

                        Label {
                            Layout.fillWidth: true
                            text: page.configName
                            font.bold: true
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                        }
                        Label {
                            Layout.fillWidth: true
                            text: Bidi.rtl(page.configStatus)
                            color: page.connected ? Theme.statusGreen : Theme.onSurfaceVariant
                            font.pixelSize: 12
                        }
                    }
                    RoundButton {
                        objectName: "removeConfigButton"
                        flat: true
                        enabled: page.canRemove
                        ToolTip.visible: hovered
                        ToolTip.text: "حذف کانفیگ فعال"
                        Accessible.name: "حذف کانفیگ فعال"
                        onClicked: page.removeConfig()

                        contentItem: Icon {
                            name: "delete_outline"
                            color: Theme.statusRed
                            opacity: parent.enabled ? 1 : 0.4
                        }
                    }
                }
            }

            // The input panel.
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: panel.implicitHeight + 2 * Theme.spacingLarge

                ColumnLayout {
                    id: panel

                    anchors.fill: parent
                    anchors.margins: Theme.spacingLarge
                    spacing: Theme.spacingMedium

                    ColumnLayout {
                        objectName: "importSectionHeader"
                        Layout.fillWidth: true
                        spacing: 2

                        Label {
                            Layout.fillWidth: true
                            text: Bidi.rtl(page.sectionTitle)
                            font.pixelSize: 15
                            font.bold: true
                        }
                        Label {
                            Layout.fillWidth: true
                            // The address's scheme set apart: inside the Persian sentence its "://" would
                            // be drawn on the wrong side of "https".
                            text: "لینک کامل (VLESS، VMess، Trojan، Shadowsocks، SOCKS یا Hysteria2)، چند لینک، متن یک اشتراک یا نشانی " + Bidi.isolate("https://") + " آن را در کادر زیر وارد کن."
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 12
                        }
                    }
                    Label {
                        text: "لینک یا اشتراک"
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        // Five to eight lines.
                        Layout.preferredHeight: Math.min(Math.max(linkField.contentHeight, 5 * lineHeight.height), 8 * lineHeight.height) + 20
                        radius: Theme.radiusMedium
                        color: Theme.withAlpha(Theme.black, 0.25)
                        border.color: linkField.activeFocus ? Theme.primary : Theme.withAlpha(Theme.white, 0.15)
                        opacity: page.busy ? 0.6 : 1

                        TextMetrics {
                            id: lineHeight

                            font: linkField.font
                            text: "Ag"
                        }
                        ScrollView {
                            anchors.fill: parent
                            anchors.rightMargin: 36

                            TextArea {
                                id: linkField

                                objectName: "linkField"
                                // Links read left to right, and so does the placeholder inside.
                                LayoutMirroring.enabled: false
                                LayoutMirroring.childrenInherit: true
                                text: page.linkText
                                onTextChanged: page.linkText = text
                                enabled: !page.busy
                                placeholderText: "vless://...  trojan://...  https://..."
                                placeholderTextColor: Theme.outline
                                color: Theme.onSurface
                                wrapMode: TextEdit.WrapAnywhere
                                horizontalAlignment: TextEdit.AlignLeft
                                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                                font.family: Theme.monospaceFontFamily
                                font.pixelSize: 13
                                background: null
                                Accessible.name: "لینک یا اشتراک"
                            }
                        }
                        RoundButton {
                            objectName: "clearButton"
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 2
                            width: 34
                            height: 34
                            flat: true
                            enabled: !page.busy
                            ToolTip.visible: hovered
                            ToolTip.text: "پاک کردن متن"
                            Accessible.name: "پاک کردن متن"
                            onClicked: page.clearLink()

                            contentItem: Icon {
                                name: "clear"
                                size: 18
                                color: Theme.onSurfaceVariant
                                opacity: parent.enabled ? 1 : 0.4
                            }
                        }
                    }
                    Button {
                        objectName: "pasteButton"
                        Layout.fillWidth: true
                        enabled: !page.busy
                        flat: true
                        onClicked: page.paste()

                        contentItem: Item {
                            implicitHeight: 28

                            Row {

                                anchors.centerIn: parent
                                spacing: Theme.spacingSmall

                                Icon {
                                    name: "content_paste"
                                    size: 20
                                    color: Theme.primary
                                }
                                Label {
                                    text: Bidi.rtl("Paste از کلیپ‌بورد")
                                    color: Theme.primary
                                    wrapMode: Text.NoWrap
                                }
                            }
                        }
                        background: Rectangle {
                            radius: Theme.radiusMedium
                            color: "transparent"
                            border.color: Theme.withAlpha(Theme.primary, 0.5)
                            opacity: parent.enabled ? 1 : 0.4
                        }
                    }
                    Button {
                        objectName: "importButton"
                        Layout.fillWidth: true
                        Layout.preferredHeight: 48
                        enabled: !page.busy
                        onClicked: page.importLink()

                        contentItem: Item {
                            implicitHeight: 28

                            Row {

                                anchors.centerIn: parent
                                spacing: Theme.spacingSmall

                                BusyIndicator {
                                    visible: page.importing
                                    running: page.importing
                                    width: 22
                                    height: 22
                                }
                                Label {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: Bidi.rtl(page.importLabel)
                                    color: Theme.onPrimary
                                    font.bold: true
                                    wrapMode: Text.NoWrap
                                }
                            }
                        }
                        background: Rectangle {
                            radius: Theme.radiusMedium
                            color: Theme.primary
                            opacity: parent.enabled ? 1 : 0.45
                        }
                    }
                }
            }

            // The servers of a subscription, each with its delay test, to choose from.
            Card {
                id: serverList

                objectName: "serverList"
                onYChanged: if (scroller.revealPending)
                    scroller.revealList()
                Layout.fillWidth: true
                Layout.preferredHeight: serverColumn.implicitHeight + 2 * Theme.spacingLarge
                visible: page.choosing

                ColumnLayout {
                    id: serverColumn

                    anchors.fill: parent
                    anchors.margins: Theme.spacingLarge
                    spacing: Theme.spacingSmall

                    Label {
                        Layout.fillWidth: true
                        text: page.entriesTitle
                        font.pixelSize: 15
                        font.bold: true
                    }
                    Repeater {
                        model: page.entries

                        delegate: ItemDelegate {
                            id: serverRow

                            required property int index
                            required property string remark
                            required property string protocol
                            required property string server
                            required property string delayState
                            required property string delayText
                            required property bool choosable

                            objectName: "serverRow" + index
                            Layout.fillWidth: true
                            enabled: choosable && !page.busy
                            onClicked: page.chooseEntry(index)
                            Accessible.name: remark

                            background: Rectangle {
                                radius: Theme.radiusMedium
                                color: serverRow.hovered ? Theme.surfaceContainerHigh : Theme.surfaceContainer
                            }
                            contentItem: RowLayout {
                                spacing: Theme.spacingMedium

                                Icon {
                                    name: serverRow.choosable ? "dns" : "block"
                                    color: serverRow.choosable ? Theme.primary : Theme.error
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 0

                                    Label {
                                        Layout.fillWidth: true
                                        text: serverRow.remark
                                        font.bold: true
                                        elide: Text.ElideRight
                                        wrapMode: Text.NoWrap
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        visible: serverRow.choosable
                                        text: serverRow.protocol + " · " + serverRow.server
                                        color: Theme.onSurfaceVariant
                                        font.pixelSize: 12
                                        elide: Text.ElideRight
                                        wrapMode: Text.NoWrap
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        visible: !serverRow.choosable
                                        text: serverRow.delayText
                                        color: Theme.error
                                        font.pixelSize: 12
                                    }
                                }
                                Label {
                                    objectName: "delay"
                                    visible: serverRow.choosable
                                    text: serverRow.delayText
                                    wrapMode: Text.NoWrap
                                    font.pixelSize: 13
                                    font.bold: serverRow.delayState === "measured"
                                    color: serverRow.delayState === "measured" ? Theme.successGreen : serverRow.delayState === "noAnswer" ? Theme.error : Theme.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
            }

            // While the connection changes, the configuration cannot.
            Rectangle {
                objectName: "vpnBusyNotice"
                Layout.fillWidth: true
                Layout.preferredHeight: busyText.implicitHeight + 20
                visible: page.transitional
                radius: Theme.radiusMedium
                color: Theme.withAlpha(Theme.statusAmber, 0.12)
                border.color: Theme.withAlpha(Theme.statusAmber, 0.4)

                Label {
                    id: busyText

                    anchors.fill: parent
                    anchors.margins: 10
                    text: "تا پایان عملیات VPN نمی‌توانی کانفیگ را تغییر دهی."
                    color: Theme.statusAmber
                    font.pixelSize: 13
                }
            }

            // What this page is for.
            Rectangle {
                objectName: "securityNote"
                Layout.fillWidth: true
                Layout.preferredHeight: noteText.implicitHeight + 24
                radius: Theme.radiusMedium
                color: Theme.withAlpha(Theme.white, 0.04)

                Label {
                    id: noteText

                    anchors.fill: parent
                    anchors.margins: 12
                    text: "این بخش برای Import دستی و موقت لینک VLESS است و به اشتراک یا دستگاه سرور متصل نمی‌شود. برای دریافت کانفیگ اختصاصی هر اشتراک، از بخش «اشتراک‌های فعال من» استفاده کن."
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 12
                }
            }
        }
    }
}
