import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tesmir.App

// A labelled field of the account screens with its rule's message underneath. The text lives in
// the page model: `text` is bound to it and `edited` hands every change back.
ColumnLayout {
    id: field

    property string label
    property string hint
    property string text
    property string error
    // Addresses, numbers, codes and passwords read left to right; names right to left.
    property bool leftToRight: true
    // A password: hidden while `obscured`, with an eye button that asks to flip it.
    property bool secret: false
    property bool obscured: true
    // A green mark at the end of the field.
    property bool verified: false
    property string iconName
    property alias input: input
    property alias inputMethodHints: input.inputMethodHints
    property alias maximumLength: input.maximumLength
    property alias validator: input.validator
    property alias inputHorizontalAlignment: input.horizontalAlignment
    property alias inputFont: input.font

    signal edited(string text)
    signal accepted
    signal toggleObscured

    spacing: 6

    Text {
        text: field.label
        color: field.enabled ? Theme.textOnSurfaceVariant : Theme.outline
        font.family: Theme.fontFamily
        font.pixelSize: 13
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 52
        radius: Theme.radiusMedium + 2
        color: Theme.withAlpha(Theme.white, field.enabled ? 0.05 : 0.025)
        border.width: input.activeFocus ? 2 : 1
        border.color: field.error !== "" ? Theme.error : input.activeFocus ? Theme.primary : Theme.withAlpha(Theme.white, 0.14)

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 6
            spacing: 4

            Icon {
                visible: field.iconName !== ""
                name: field.iconName
                size: 20
                color: Theme.textOnSurfaceVariant
            }
            TextField {
                id: input

                objectName: field.objectName + "Input"
                Layout.fillWidth: true
                Layout.fillHeight: true
                LayoutMirroring.enabled: !field.leftToRight
                LayoutMirroring.childrenInherit: true
                horizontalAlignment: TextInput.AlignLeft
                text: field.text
                placeholderText: field.hint
                placeholderTextColor: Theme.withAlpha(Theme.white, 0.3)
                color: field.enabled ? Theme.textOnSurface : Theme.outline
                font.family: Theme.fontFamily
                font.pixelSize: 15
                echoMode: field.secret && field.obscured ? TextInput.Password : TextInput.Normal
                selectByMouse: true
                background: null
                // Every change that did not come from the page model: typing, pasting, automation.
                onTextChanged: {
                    if (text !== field.text)
                        field.edited(text);
                }
                onAccepted: field.accepted()
            }
            ToolButton {
                id: eye

                objectName: field.objectName + "Eye"
                visible: field.secret
                implicitWidth: 40
                implicitHeight: 40
                ToolTip.visible: hovered
                ToolTip.text: field.obscured ? "نمایش رمز عبور" : "پنهان کردن رمز عبور"
                contentItem: Icon {
                    name: field.obscured ? "visibility" : "visibility_off"
                    size: 20
                    color: eye.enabled ? Theme.textOnSurfaceVariant : Theme.outline
                }
                background: null
                onClicked: field.toggleObscured()
            }
            Icon {
                visible: field.verified
                name: "verified"
                size: 22
                color: Theme.accentGreen
            }
        }
    }

    Text {
        Layout.fillWidth: true
        visible: field.error !== ""
        text: field.error
        color: Theme.error
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: 12
    }
}
