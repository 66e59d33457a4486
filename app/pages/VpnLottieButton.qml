import QtQuick
import Qt.labs.lottieqt
import Tesmir.App

// The big button: a Lottie animation per state (looping while busy, once otherwise) over a
// circle with the state's symbol, a press that shrinks it and a hover that
// grows it. Busy means disabled: drawn at 55 % and with the ordinary pointer.
Item {
    id: button

    required property HomeModel model
    readonly property bool active: !model.working
    readonly property bool held: tap.pressed && active
    property real press: held ? 1 : 0

    objectName: "bigButton"
    implicitWidth: 118
    implicitHeight: 118
    opacity: active ? 1 : 0.55
    scale: (1 - 0.08 * press) * (hover.hovered && active ? 1.035 : 1)
    Accessible.role: Accessible.Button
    Accessible.name: model.buttonLabel
    Accessible.focusable: active

    Behavior on opacity {
        NumberAnimation {
            duration: 180
        }
    }
    Behavior on press {
        NumberAnimation {
            duration: button.held ? 120 : 170
        }
    }

    // The circle with the state's symbol lies under the animation, so the button shows its state
    // also when the animation cannot be loaded or draws nothing.
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.model.buttonFallbackColor

        Icon {
            anchors.centerIn: parent
            name: button.model.buttonFallbackIcon
            size: 52
            color: "white"
        }
    }
    LottieAnimation {
        id: lottie

        objectName: "buttonAnimation"
        anchors.fill: parent
        source: button.model.buttonAnimation
        autoPlay: true
        loops: button.model.buttonLoops ? LottieAnimation.Infinite : 1
        onStatusChanged: {
            if (status === LottieAnimation.Error)
                console.warn("Lottie load error: " + source);
        }
    }
    TapHandler {
        id: tap

        enabled: button.active
        onTapped: button.model.toggleVpn()
    }
    HoverHandler {
        id: hover

        cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
