import QtQuick
import QtQuick.Layouts
import Tesmir.App

// The sign-in screen. `authenticated` is raised once a user signed in here or on the
// registration screen opened from here.
Item {
    id: screen

    readonly property alias model: loginModel
    // The on-screen keyboard takes space at the bottom (the input method is untyped for qmllint).
    readonly property var inputMethod: Qt.inputMethod
    readonly property bool keyboardShown: inputMethod.keyboardRectangle.height > 0

    signal authenticated

    objectName: "loginScreen"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    LoginModel {
        id: loginModel

        onAuthenticated: screen.authenticated()
        onFocusReleased: screen.forceActiveFocus()
    }

    AuthBackground {
        anchors.fill: parent
    }

    // Tighter than the other account screens: the whole first screen fits the default 1280 × 720
    // window, the registration link and the footer included.
    AuthScrollPage {
        anchors.fill: parent
        spacing: 12
        margin: 20
        onDragStarted: screen.forceActiveFocus()

        AuthPulseBadge {
            objectName: "loginShield"
            Layout.alignment: Qt.AlignHCenter
            visible: !screen.keyboardShown
            diameter: 72
            iconName: "shield"
            glowBase: 0.22
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: "خوش آمدید"
                color: Theme.textOnSurface
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.fontFamily
                font.pixelSize: 28
                font.bold: true
            }
            Text {
                Layout.fillWidth: true
                text: "برای ورود به Tesmir VPN، اطلاعات حسابت را وارد کن."
                color: Theme.textOnSurfaceVariant
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: 14
            }
        }

        AuthCard {

            AuthSectionTitle {
                Layout.fillWidth: true
                iconName: "lock_person"
                text: "ورود به حساب کاربری"
            }
            AuthTextField {
                id: emailField

                objectName: "loginEmail"
                Layout.fillWidth: true
                label: "ایمیل"
                hint: "name@example.com"
                iconName: "alternate_email"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: loginModel.email
                error: loginModel.emailError
                enabled: !loginModel.loading
                onEdited: text => loginModel.email = text
                onAccepted: passwordField.input.forceActiveFocus()
            }
            AuthTextField {
                id: passwordField

                objectName: "loginPassword"
                Layout.fillWidth: true
                label: "رمز عبور"
                iconName: "lock"
                secret: true
                obscured: loginModel.obscurePassword
                inputMethodHints: Qt.ImhHiddenText | Qt.ImhNoPredictiveText
                text: loginModel.password
                error: loginModel.passwordError
                enabled: !loginModel.loading
                onEdited: text => loginModel.password = text
                onToggleObscured: loginModel.toggleObscurePassword()
                onAccepted: loginModel.login()
            }
            AuthLink {
                objectName: "loginForgotPassword"
                // The far left of the card (the layout is mirrored).
                Layout.alignment: Qt.AlignRight
                text: "رمز عبور را فراموش کرده‌اید؟"
                pixelSize: 13
                enabled: !loginModel.loading
                onClicked: loginModel.openForgotPassword()
            }
            AuthButton {
                objectName: "loginSubmit"
                text: "ورود به حساب"
                iconName: "login"
                busy: loginModel.loading
                enabled: !loginModel.loading
                onClicked: loginModel.login()
            }
        }

        AuthDivider {
            Layout.fillWidth: true
            Layout.topMargin: 4
        }
        AuthLink {
            objectName: "loginRegister"
            Layout.alignment: Qt.AlignHCenter
            text: "حساب کاربری ندارید؟ ثبت‌نام کنید"
            enabled: !loginModel.loading
            onClicked: loginModel.openRegister()
        }
        AuthFooter {
            Layout.alignment: Qt.AlignHCenter
            text: "ارتباط شما با رمزنگاری امن محافظت می‌شود"
        }
    }
}
