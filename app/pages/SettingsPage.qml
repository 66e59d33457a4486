import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The settings page: the connection mode, start with the system and the diagnostics. Everything
// it shows and changes goes through SettingsModel.
Item {
    id: screen

    objectName: "settingsPage"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    SettingsModel {
        id: settings

        objectName: "settingsModel"
    }
    DiagnosticsModel {
        id: diagnostics

        objectName: "diagnosticsModel"
    }

    component Card: Rectangle {
        radius: Theme.radiusLarge
        color: Theme.surfaceContainerLow
        border.color: Theme.outlineVariant
    }
    component Label: Text {
        color: Theme.onSurface
        font.family: Theme.fontFamily
        font.pixelSize: 14
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.Wrap
    }
    component SectionTitle: Label {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacingSmall
        color: Theme.primary
        font.pixelSize: 13
        font.bold: true
    }
    // An on/off setting, drawn in the app's colours: a filled track with a light knob when on, an
    // outlined track when off (the style's own switch is barely visible on the dark cards). On
    // sits at the reading end's opposite side, as in the rest of a right-to-left screen.
    component SettingSwitch: Switch {
        id: toggle

        indicator: Rectangle {
            objectName: "switchTrack"
            implicitWidth: 52
            implicitHeight: 32
            x: toggle.leftPadding + (toggle.availableWidth - width) / 2
            y: toggle.topPadding + (toggle.availableHeight - height) / 2
            radius: height / 2
            color: toggle.checked ? Theme.primary : Theme.surfaceContainerHighest
            border.width: toggle.checked ? 0 : 2
            border.color: Theme.outline
            opacity: toggle.enabled ? 1 : 0.4

            Rectangle {
                readonly property bool atEnd: toggle.checked !== toggle.mirrored

                width: toggle.checked ? 24 : 16
                height: width
                radius: width / 2
                anchors.verticalCenter: parent.verticalCenter
                x: atEnd ? parent.width - width - (parent.height - height) / 2 : (parent.height - height) / 2
                color: toggle.checked ? Theme.onPrimary : Theme.outline

                Behavior on x {
                    NumberAnimation {
                        duration: 120
                    }
                }
            }
        }
    }
    // A setting that is on or off: its name, one line on what it does, and its switch.
    component SwitchRow: RowLayout {
        id: row

        property string switchName
        property string title
        property string line
        property bool on
        signal toggled(bool on)

        Layout.fillWidth: true
        spacing: Theme.spacingMedium

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: row.title
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: row.line
                color: Theme.onSurfaceVariant
                font.pixelSize: 12
            }
        }
        SettingSwitch {
            objectName: row.switchName
            checked: row.on
            onToggled: row.toggled(checked)
            Accessible.name: row.title
        }
    }
    // One choice of the connection mode: a radio button, its name and one line on what it does.
    component ModeChoice: ItemDelegate {
        id: choice

        property string title
        property string line
        property bool chosen

        Layout.fillWidth: true
        Accessible.name: title
        Accessible.checked: chosen

        background: Rectangle {
            radius: Theme.radiusMedium
            color: choice.chosen ? Theme.primaryContainer : Theme.surfaceContainer
            border.color: choice.chosen ? Theme.primary : Theme.outlineVariant
        }
        contentItem: RowLayout {
            spacing: Theme.spacingMedium

            RadioButton {
                checked: choice.chosen
                onClicked: choice.clicked()
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    Layout.fillWidth: true
                    text: choice.title
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    text: choice.line
                    color: Theme.onSurfaceVariant
                    font.pixelSize: 12
                }
            }
        }
    }

    Item {
        anchors.fill: parent
        enabled: false

        GradientBackground {
            anchors.fill: parent
        }
        GridPattern {
            anchors.fill: parent
        }
    }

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
            Accessible.name: "بازگشت"
            onClicked: settings.back()

            contentItem: Icon {
                name: "arrow_forward"
                color: Theme.onSurface
            }
        }
        Label {
            Layout.fillWidth: true
            text: "تنظیمات"
            font.pixelSize: 20
            font.bold: true
        }
    }

    Flickable {
        id: scroller

        objectName: "settingsScroller"
        anchors {
            top: topBar.bottom
            bottom: parent.bottom
            left: parent.left
            right: parent.right
        }
        contentHeight: column.implicitHeight + 2 * Theme.spacingLarge
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ScrollBar.vertical: ScrollCue {
        }

        ColumnLayout {
            id: column

            x: (scroller.width - width) / 2
            y: Theme.spacingSmall
            width: Math.min(560, scroller.width - 2 * Theme.spacingLarge)
            spacing: Theme.spacingMedium

            SectionTitle {
                text: "حالت اتصال"
            }
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: modes.implicitHeight + 2 * Theme.spacingMedium

                ColumnLayout {
                    id: modes

                    anchors.fill: parent
                    anchors.margins: Theme.spacingMedium
                    spacing: Theme.spacingSmall

                    ModeChoice {
                        objectName: "tunnelMode"
                        title: "تونل (پیشنهادی)"
                        line: "همهٔ ترافیک رایانه، از هر برنامه‌ای، از VPN می‌گذرد."
                        chosen: !settings.proxyMode
                        onClicked: settings.proxyMode = false
                    }
                    ModeChoice {
                        objectName: "proxyMode"
                        title: "پروکسی سیستم"
                        line: "فقط برنامه‌هایی که از پروکسی سیستم پیروی می‌کنند، مانند مرورگرها، از VPN می‌گذرند."
                        chosen: settings.proxyMode
                        onClicked: settings.proxyMode = true
                    }
                    Label {
                        objectName: "modeChangeNotice"
                        Layout.fillWidth: true
                        visible: settings.modeChangeWaits
                        text: "اتصال کنونی با حالت پیشین ادامه دارد؛ حالت تازه از اتصال بعدی به کار می‌رود."
                        color: Theme.tertiary
                        font.pixelSize: 12
                    }
                }
            }

            SectionTitle {
                text: "عمومی"
            }
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: general.implicitHeight + 2 * Theme.spacingMedium

                ColumnLayout {
                    id: general

                    anchors.fill: parent
                    anchors.margins: Theme.spacingMedium
                    spacing: Theme.spacingSmall

                    SwitchRow {
                        switchName: "killSwitchSwitch"
                        title: "قطع اینترنت هنگام قطع وی\u200cپی\u200cان"
                        line: "در حالت تونل، از اتصال تا قطع آن هیچ ترافیکی بیرون از وی\u200cپی\u200cان نمی\u200cرود؛ شبکهٔ محلی و سایت تسمیر و درگاه پرداخت باز می\u200cمانند."
                        on: settings.killSwitch
                        onToggled: on => settings.killSwitch = on
                    }

                    SwitchRow {
                        switchName: "connectAtStartSwitch"
                        title: "اتصال هنگام باز شدن برنامه"
                        line: "برنامه پس از باز شدن، خودش با کانفیگ فعال وصل می‌شود."
                        on: settings.connectAtStart
                        onToggled: on => settings.connectAtStart = on
                    }

                    SwitchRow {
                        switchName: "startWithSystemSwitch"
                        title: "اجرا با روشن شدن سیستم"
                        line: "برنامه پس از ورود شما به سیستم، خودش باز می‌شود."
                        on: settings.startWithSystem
                        onToggled: on => settings.startWithSystem = on
                    }
                }
            }

            SectionTitle {
                text: "عیب‌یابی"
            }
            Card {
                Layout.fillWidth: true
                Layout.preferredHeight: diagnosticsColumn.implicitHeight + 2 * Theme.spacingMedium

                ColumnLayout {
                    id: diagnosticsColumn

                    anchors.fill: parent
                    anchors.margins: Theme.spacingMedium
                    spacing: Theme.spacingSmall

                    ConfigsActionButton {
                        objectName: "checkProtectionButton"
                        Layout.fillWidth: true
                        iconName: "verified_user"
                        busy: diagnostics.checking
                        enabled: !diagnostics.checking
                        text: diagnostics.checking ? "در حال بررسی…" : "آیا محافظت می‌شوم؟"
                        onClicked: diagnostics.checkProtection()
                    }
                    Repeater {
                        model: diagnostics.protectionLines

                        delegate: RowLayout {
                            id: resultLine

                            required property var modelData
                            required property int index

                            objectName: "protectionLine" + index
                            Layout.fillWidth: true
                            spacing: Theme.spacingSmall

                            Icon {
                                Layout.alignment: Qt.AlignTop
                                name: resultLine.modelData.verdict === "passed" ? "check_circle" : resultLine.modelData.verdict === "failed" ? "cancel" : "info"
                                size: 20
                                color: resultLine.modelData.verdict === "passed" ? Theme.successGreen : resultLine.modelData.verdict === "failed" ? Theme.error : Theme.onSurfaceVariant
                            }
                            Label {
                                Layout.fillWidth: true
                                // A line that begins with a Latin word ("IPv4: …") is still a Persian paragraph.
                                text: Bidi.rtl(resultLine.modelData.text)
                                font.pixelSize: 13
                            }
                        }
                    }
                    ConfigsActionButton {
                        objectName: "saveDiagnosticsButton"
                        Layout.fillWidth: true
                        Layout.topMargin: Theme.spacingSmall
                        iconName: "save_alt"
                        outlined: true
                        busy: diagnostics.saving
                        enabled: !diagnostics.saving
                        text: diagnostics.saving ? "در حال ذخیره…" : "ذخیرهٔ گزارش عیب‌یابی"
                        onClicked: diagnostics.saveBundle()
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "یک فایل zip با گزارش‌های برنامه و هسته، نسخه‌ها، مسیرها و تنظیمات؛ بدون رمز، نشست، لینک یا شناسه‌ها."
                        color: Theme.onSurfaceVariant
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
