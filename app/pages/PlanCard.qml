pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tesmir.App

// One plan, drawn in its accent colour; a tap selects it.
Rectangle {
    id: card

    property var plan: ({})
    property bool selected: false
    readonly property color accent: plan.accentColor !== undefined ? plan.accentColor : Theme.primary
    readonly property color green: Theme.statusGreen
    // A free plan's gift badge is green, any other badge the plan's own colour.
    readonly property color badgeColor: plan.isFree === true ? green : accent
    signal tapped

    implicitHeight: content.implicitHeight + 32
    radius: Theme.radiusLarge
    color: selected ? Theme.withAlpha(accent, 0.12) : Theme.withAlpha(Theme.white, 0.04)
    border.width: selected ? 1.5 : 1
    border.color: selected ? accent : Theme.withAlpha(Theme.white, 0.08)
    Behavior on color {
        ColorAnimation {
            duration: 220
        }
    }
    Behavior on border.color {
        ColorAnimation {
            duration: 220
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: plan.accessibleName || ""
    Accessible.checkable: true
    Accessible.checked: selected

    // The glow of a selected card.
    Rectangle {
        anchors.fill: parent
        anchors.margins: -4
        radius: parent.radius + 4
        color: "transparent"
        border.width: 4
        border.color: Theme.withAlpha(card.accent, 0.12)
        opacity: card.selected ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: 220
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.tapped()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: Theme.spacingMedium

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMedium
            Rectangle {
                width: 40
                height: 40
                radius: Theme.radiusMedium
                color: Theme.withAlpha(card.accent, 0.18)
                Icon {
                    anchors.centerIn: parent
                    name: card.plan.icon || "shield"
                    color: card.accent
                    size: 24
                }
            }
            Text {
                Layout.fillWidth: true
                text: card.plan.title || ""
                color: Theme.onSurface
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
                horizontalAlignment: Text.AlignLeft
            }
            Rectangle {
                visible: (card.plan.badge || "") !== ""
                implicitWidth: badgeText.implicitWidth + 16
                implicitHeight: 24
                radius: 12
                color: Theme.withAlpha(card.badgeColor, 0.18)
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: card.plan.badge || ""
                    color: card.badgeColor
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                }
            }
            // The check mark.
            Rectangle {
                width: 26
                height: 26
                radius: 13
                color: card.selected ? card.accent : "transparent"
                border.width: 2
                border.color: card.selected ? card.accent : Theme.withAlpha(Theme.white, 0.3)
                Behavior on color {
                    ColorAnimation {
                        duration: 180
                    }
                }
                Icon {
                    anchors.centerIn: parent
                    name: "check"
                    size: 18
                    color: Theme.background
                    opacity: card.selected ? 1 : 0
                    Behavior on opacity {
                        NumberAnimation {
                            duration: 180
                        }
                    }
                }
            }
        }

        Text {
            Layout.fillWidth: true
            text: card.plan.subtitle || ""
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 13
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignLeft
        }

        // Traffic, duration and devices in three equal columns.
        RowLayout {
            Layout.fillWidth: true
            spacing: 0
            // A model that never changes: the three columns stay, their values follow the plan.
            Repeater {
                model: [{key: "traffic", label: "حجم اینترنت"}, {key: "duration", label: "مدت اعتبار"},
                    {key: "devices", label: "سقف اتصال"}]
                delegate: RowLayout {
                    id: feature
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 0
                    Rectangle {
                        visible: feature.index > 0
                        width: 1
                        Layout.preferredHeight: 34
                        color: Theme.withAlpha(Theme.white, 0.12)
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: card.plan[feature.modelData.key] || ""
                            color: Theme.onSurface
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.bold: true
                        }
                        Text {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            text: feature.modelData.label
                            color: Theme.onSurfaceVariant
                            font.family: Theme.fontFamily
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }

        // Price, and the price before discount with the discount badge.
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            Rectangle {
                visible: card.plan.isFree === true
                implicitWidth: freeText.implicitWidth + 20
                implicitHeight: 28
                radius: 14
                color: Theme.withAlpha(Theme.statusGreen, 0.18)
                Text {
                    id: freeText
                    anchors.centerIn: parent
                    text: card.plan.price || ""
                    color: card.green
                    font.family: Theme.fontFamily
                    font.pixelSize: 14
                    font.bold: true
                }
            }
            Text {
                visible: card.plan.isFree !== true
                text: card.plan.price || ""
                color: Theme.onSurface
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.bold: true
            }
            Text {
                visible: (card.plan.originalPrice || "") !== ""
                text: card.plan.originalPrice || ""
                color: Theme.outline
                font.family: Theme.fontFamily
                font.pixelSize: 13
                font.strikeout: true
            }
            Rectangle {
                visible: (card.plan.discount || "") !== ""
                implicitWidth: discountText.implicitWidth + 14
                implicitHeight: 22
                radius: 11
                color: Theme.withAlpha(Theme.statusGreen, 0.18)
                Text {
                    id: discountText
                    anchors.centerIn: parent
                    text: card.plan.discount || ""
                    color: card.green
                    font.family: Theme.fontFamily
                    font.pixelSize: 11
                    font.bold: true
                }
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }
}
