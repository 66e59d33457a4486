import QtQuick
import QtQuick.Layouts
import Tesmir.App

// The configurations page's details sheet: the plan, its expiry, and the buttons that select or
// renew the subscription (through the page's model, which closes the sheet when done).
Item {
    id: sheet

    property VpnConfigsModel page
    property string planTitle
    property string expiryText
    property string primaryText
    property string renewText
    property bool actionsEnabled: true

    implicitHeight: content.implicitHeight + 48
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: Theme.spacingMedium

        Text {
            text: sheet.planTitle
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 19
            font.bold: true
        }
        Text {
            text: sheet.expiryText
            color: Theme.onSurfaceVariant
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }
        ConfigsActionButton {
            objectName: "sheetSelectButton"
            Layout.fillWidth: true
            text: sheet.primaryText
            iconName: "vpn_key"
            busy: sheet.page ? sheet.page.selecting : false
            enabled: sheet.actionsEnabled
            onClicked: sheet.page.selectFromSheet()
        }
        ConfigsActionButton {
            objectName: "sheetRenewButton"
            Layout.fillWidth: true
            text: sheet.renewText
            iconName: "autorenew"
            outlined: true
            busy: sheet.page ? sheet.page.renewing : false
            enabled: sheet.actionsEnabled
            onClicked: sheet.page.renewFromSheet()
        }
    }
}
