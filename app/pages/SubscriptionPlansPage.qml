pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmir.App

// The plans page: current subscription, the plans on sale and the purchase bar. Everything it
// shows comes from its page model.
Item {
    id: page

    objectName: "subscriptionPlansPage"

    property var routeArguments: ({})
    property SubscriptionPlansModel model: SubscriptionPlansModel {}

    readonly property color green: Theme.statusGreen
    readonly property color amber: Theme.statusAmber
    readonly property bool hasSelection: model.selectedIndex >= 0

    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    Binding {
        target: page.model
        property: "renewalSubscriptionId"
        value: page.routeArguments && page.routeArguments.renewalSubscriptionId
               ? page.routeArguments.renewalSubscriptionId : ""
    }
    Component.onCompleted: model.open()

    // Decorative background: gradient, three soft glows and the 38-pixel grid; takes no input.
    Item {
        anchors.fill: parent
        enabled: false
        GradientBackground {
            anchors.fill: parent
            topColor: Theme.pageTop
            bottomColor: Theme.background
        }
        SoftGlow {
            x: parent.width * 0.75 - diameter / 2
            y: -diameter / 3
            diameter: 420
            color: Theme.seed
        }
        SoftGlow {
            x: parent.width * 0.1 - diameter / 2
            y: parent.height * 0.35
            diameter: 360
            color: page.green
            centreOpacity: 0.10
        }
        SoftGlow {
            x: parent.width * 0.6
            y: parent.height * 0.75
            diameter: 380
            color: Theme.glowPurple
            centreOpacity: 0.12
        }
        GridPattern {
            anchors.fill: parent
        }
    }

    // Top bar: back button and the centred title.
    Item {
        id: topBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Theme.spacingLarge
        height: 44

        RoundButton {
            id: backButton
            objectName: "backButton"
            anchors.left: parent.left
            width: 44
            height: 44
            flat: true
            contentItem: Icon {
                name: "arrow_forward"
                color: Theme.onSurface
            }
            background: Rectangle {
                radius: 22
                color: Theme.withAlpha(Theme.white, 0.06)
                border.color: Theme.withAlpha(Theme.white, 0.1)
            }
            Accessible.name: "بازگشت"
            onClicked: page.model.back()
        }
        Text {
            anchors.centerIn: parent
            text: "اشتراک و پلن‌ها"
            color: Theme.onSurface
            font.family: Theme.fontFamily
            font.pixelSize: 20
            font.bold: true
        }
    }

    Flickable {
        id: scroller
        objectName: "plansList"
        anchors.top: topBar.bottom
        anchors.topMargin: Theme.spacingMedium
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        // Pull down past the top to refresh.
        onDragEnded: if (contentY < -72) page.model.refreshAll()

        // The chosen plan's card, scrolled clear of the purchase bar once the bar has appeared and
        // the list has grown by its space (a turn of the event loop later).
        property Item chosenCard: null
        onChosenCardChanged: revealChosen.restart()

        // Scrolls the list until `card` is whole above the purchase bar.
        function reveal(card: Item) {
            const bottom = card.mapToItem(column, 0, card.height).y + Theme.spacingLarge;
            const free = height - purchaseBar.height;
            if (bottom > contentY + free)
                contentY = Math.min(bottom - free, contentHeight - height);
        }

        Timer {
            id: revealChosen
            interval: 0
            onTriggered: if (scroller.chosenCard)
                scroller.reveal(scroller.chosenCard)
        }

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 2 * Theme.spacingLarge, 760)
            x: (scroller.width - width) / 2
            spacing: Theme.spacingLarge

            PlansHero {
                Layout.fillWidth: true
            }

            // Current subscription.
            Rectangle {
                id: currentCard
                objectName: "currentSubscriptionCard"
                Layout.fillWidth: true
                implicitHeight: page.model.isLoadingSubscription ? 72 : currentRow.implicitHeight + 32
                radius: Theme.radiusLarge
                color: page.model.hasActiveSubscription ? Theme.withAlpha(Theme.statusGreen, 0.08)
                                                        : Theme.withAlpha(Theme.white, 0.05)
                border.width: 1
                border.color: page.model.hasActiveSubscription ? Theme.withAlpha(Theme.statusGreen, 0.5)
                                                               : Theme.withAlpha(Theme.white, 0.1)

                BusyIndicator {
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    visible: page.model.isLoadingSubscription
                    running: visible
                }
                RowLayout {
                    id: currentRow
                    visible: !page.model.isLoadingSubscription
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: Theme.spacingMedium
                    Icon {
                        Layout.alignment: Qt.AlignTop
                        name: page.model.hasActiveSubscription ? "verified_user" : "info"
                        color: page.model.hasActiveSubscription ? page.green : page.amber
                        size: 28
                    }
                    ColumnLayout {
                        id: statusLines

                        readonly property var lines: page.model.hasActiveSubscription
                            ? [page.model.subscriptionPlanLine, page.model.subscriptionValidityLine,
                               page.model.subscriptionTrafficLine]
                            : ["وضعیت فعلی: بدون اشتراک فعال",
                               "یک پلن انتخاب کن تا دریافت کانفیگ و اتصال فعال شود."]

                        Layout.fillWidth: true
                        spacing: 4
                        // Three lines that stay: a Repeater whose model is rebuilt on every change
                        // deletes its lines while the layout arranges them (a crash in Qt 6.4).
                        Text {
                            Layout.fillWidth: true
                            text: statusLines.lines[0]
                            color: Theme.onSurface
                            font.family: Theme.fontFamily
                            font.pixelSize: 15
                            font.bold: true
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                        Text {
                            Layout.fillWidth: true
                            text: statusLines.lines[1]
                            color: Theme.onSurfaceVariant
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                        Text {
                            visible: statusLines.lines.length > 2
                            Layout.fillWidth: true
                            text: visible ? statusLines.lines[2] : ""
                            color: Theme.onSurfaceVariant
                            font.family: Theme.fontFamily
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                }
            }

            Text {
                Layout.fillWidth: true
                text: "پلن مناسب خودت را انتخاب کن"
                color: Theme.onSurface
                font.family: Theme.fontFamily
                font.pixelSize: 17
                font.bold: true
                horizontalAlignment: Text.AlignLeft
            }

            // Exactly one of: loading, error, no plans, the plan cards.
            PlansStateCard {
                Layout.fillWidth: true
                visible: page.model.isLoadingPlans
                busy: true
                message: "در حال دریافت پلن‌ها..."
            }
            PlansStateCard {
                objectName: "plansError"
                Layout.fillWidth: true
                visible: !page.model.isLoadingPlans && page.model.plansError !== ""
                icon: "cloud_off"
                message: page.model.plansError
                retryText: "تلاش دوباره"
                onRetry: page.model.loadPlans()
            }
            PlansStateCard {
                Layout.fillWidth: true
                visible: !page.model.isLoadingPlans && page.model.plansError === ""
                         && page.model.plans.length === 0
                icon: "inventory_2"
                message: "در حال حاضر پلن فعالی برای خرید وجود ندارد."
            }
            ListColumn {
                id: planList
                spacing: Theme.spacingLarge
                model: !page.model.isLoadingPlans && page.model.plansError === "" ? page.model.plans : []
                delegate: PlanCard {
                    id: planDelegate
                    required property var modelData
                    required property int index
                    width: planList.width
                    plan: planDelegate.modelData
                    selected: planDelegate.index === page.model.selectedIndex
                    onTapped: page.model.selectPlan(planDelegate.index)
                    // Once the bar has appeared and the list has grown by its space.
                    onSelectedChanged: if (selected)
                        scroller.chosenCard = planDelegate
                }
            }

            // What a plan's traffic means.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: infoRow.implicitHeight + 28
                radius: Theme.radiusLarge
                color: Theme.withAlpha(Theme.white, 0.04)
                border.color: Theme.withAlpha(Theme.white, 0.08)
                RowLayout {
                    id: infoRow
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: Theme.spacingMedium
                    Icon {
                        Layout.alignment: Qt.AlignTop
                        name: "shield"
                        color: Theme.primary
                        size: 22
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "حجم هر پلن برای کل دوره‌ی اعتبار محاسبه می‌شود. پس از فعال‌شدن پرداخت، میزان حجم مصرف‌شده و تاریخ انقضا در همین صفحه نمایش داده خواهد شد."
                        color: Theme.onSurfaceVariant
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                    }
                }
            }

            Item {
                objectName: "endSpace"
                Layout.fillWidth: true
                implicitHeight: page.hasSelection ? 108 : 28
            }
        }
    }

    // The purchase bar, pinned to the bottom while a plan is selected.
    Rectangle {
        id: purchaseBar
        objectName: "purchaseBar"
        visible: page.hasSelection
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 86
        color: Theme.withAlpha(Theme.background, 0.92)
        border.color: Theme.withAlpha(Theme.white, 0.06)

        Button {
            id: purchaseButton
            objectName: "purchaseButton"
            anchors.centerIn: parent
            width: Math.min(parent.width - 2 * Theme.spacingLarge, 760)
            height: 54
            enabled: !page.model.isPurchasing
            onClicked: page.model.buySelectedPlan()
            background: Rectangle {
                radius: Theme.radiusLarge
                color: Theme.purchaseColor(page.model.purchaseKind, page.model.purchaseAccent)
                opacity: purchaseButton.enabled ? 1 : 0.7
            }
            contentItem: RowLayout {
                spacing: Theme.spacingSmall
                Item {
                    Layout.fillWidth: true
                }
                BusyIndicator {
                    visible: page.model.isPurchasing
                    running: visible
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                }
                Icon {
                    visible: !page.model.isPurchasing
                    name: Theme.purchaseIcon(page.model.purchaseKind)
                    color: Theme.background
                    size: 22
                }
                Text {
                    text: page.model.purchaseText
                    color: Theme.background
                    font.family: Theme.fontFamily
                    font.pixelSize: 15
                    font.bold: true
                    elide: Text.ElideRight
                    Layout.maximumWidth: purchaseButton.width - 80
                }
                Item {
                    Layout.fillWidth: true
                }
            }
        }
    }
}
