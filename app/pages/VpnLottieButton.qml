import QtQuick
import Qt.labs.lottieqt
import Tesmir.App

// The big button: a Lottie animation per state (looping while busy, once otherwise), or the
// state's circle and symbol when it cannot be loaded; a press shrinks it and a hover grows it.
// Busy means disabled: drawn at 55 % and with the ordinary pointer.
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

    // The state's circle and symbol stand in when the animation cannot be loaded.
    Rectangle {
        objectName: "buttonFallback"
        anchors.fill: parent
        visible: lottie.status !== LottieAnimation.Ready
        radius: width / 2
        color: Theme.buttonColor(button.model.state)

        Icon {
            anchors.centerIn: parent
            name: Theme.buttonIcon(button.model.state)
            size: 52
            color: Theme.white
        }
    }
    // The animation takes the size its file gives (200 x 200) and draws at that size; it is
    // scaled down to the button.
    LottieAnimation {
        id: lottie

        // Qt 6.4's frame renderer starts preparing frames as soon as a file is loaded; a play
        // that then rewinds to the first frame leaves those frames in its two-frame cache, the
        // cache fills with frames already shown and the animation stops, blank. A play that
        // starts past them finds an empty cache.
        readonly property int framesPreparedAhead: 2

        objectName: "buttonAnimation"
        transformOrigin: Item.TopLeft
        scale: width > 0 ? button.width / width : 1
        quality: LottieAnimation.HighQuality
        source: button.model.buttonAnimation
        autoPlay: false
        loops: button.model.buttonLoops ? LottieAnimation.Infinite : 1
        onStatusChanged: {
            if (status === LottieAnimation.Ready)
                gotoAndPlay(startFrame + framesPreparedAhead);
            else if (status === LottieAnimation.Error)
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
