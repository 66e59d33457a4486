import QtQuick
import QtQuick.Controls
import Tesmir.App

// The first screen: shows loading while the session is checked, then home, login or the error
// screen with a retry. A new screen fades in while rising from 3.5 % of its height below.
Item {
    id: gate

    objectName: "AppGate"

    AppGateModel {
        id: model
    }

    // The gate's decorative background: the screen colour with two large, faint circles.
    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }
    SoftGlow {
        x: gate.width - diameter * 0.62
        y: -diameter * 0.38
        diameter: 560
        color: Theme.primary
        centreOpacity: 0.10
    }
    SoftGlow {
        x: -diameter * 0.38
        y: gate.height - diameter * 0.62
        diameter: 480
        color: Theme.tertiary
        centreOpacity: 0.08
    }

    StackView {
        id: screens

        anchors.fill: parent
        Component.onCompleted: push(model.screenUrl, {}, StackView.Immediate)

        replaceEnter: Transition {
            ParallelAnimation {
                NumberAnimation {
                    property: "opacity"
                    from: 0
                    to: 1
                    duration: 480
                    easing.type: Easing.OutCubic
                }
                NumberAnimation {
                    property: "y"
                    from: screens.height * 0.035
                    to: 0
                    duration: 480
                    easing.type: Easing.OutCubic
                }
            }
        }
        replaceExit: Transition {
            NumberAnimation {
                property: "opacity"
                from: 1
                to: 0
                duration: 280
                easing.type: Easing.InCubic
            }
        }
    }

    Connections {
        target: model
        function onScreenChanged() {
            screens.replace(null, model.screenUrl);
        }
    }
    // The login screen's sign-in and the error screen's retry.
    Connections {
        target: screens.currentItem
        ignoreUnknownSignals: true
        function onAuthenticated() {
            model.onAuthenticated();
        }
        function onRetryRequested() {
            model.retry();
        }
    }
}
