import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tesmir.App

// The registration screen, pushed over the sign-in screen. It closes itself with true once the
// new account is signed in.
Item {
    id: screen

    readonly property alias model: registerModel
    // The on-screen keyboard takes space at the bottom (the input method is untyped for qmllint).
    readonly property var inputMethod: Qt.inputMethod
    readonly property bool keyboardShown: inputMethod.keyboardRectangle.height > 0
    readonly property color green: Theme.successGreen

    objectName: "registerScreen"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    RegisterModel {
        id: registerModel

        onFocusReleased: screen.forceActiveFocus()
    }

    AuthBackground {
        anchors.fill: parent
        lowerGlowColor: screen.green
    }

    AuthScrollPage {
        anchors.fill: parent
        onDragStarted: screen.forceActiveFocus()

        AuthPulseBadge {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            visible: !screen.keyboardShown
            diameter: 108
            iconName: "person_add"
            accent: Theme.accentGreen
            glowBase: 0.2
        }
        Text {
            Layout.fillWidth: true
            text: "ساخت حساب کاربری"
            color: Theme.textOnSurface
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: 28
            font.bold: true
        }
        Text {
            Layout.fillWidth: true
            text: "حساب Tesmir خودت را بساز و اتصال امن را شروع کن."
            color: Theme.textOnSurfaceVariant
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.family: Theme.fontFamily
            font.pixelSize: 14
        }

        AuthCard {
            Layout.topMargin: 8

            AuthSectionTitle {
                Layout.fillWidth: true
                iconName: "person_add"
                accent: Theme.accentGreen
                text: "اطلاعات حساب"
            }
            AuthTextField {
                objectName: "registerPhone"
                Layout.fillWidth: true
                label: "شماره موبایل"
                hint: "09123456789"
                iconName: "phone_iphone"
                inputMethodHints: Qt.ImhDialableCharactersOnly
                text: registerModel.phone
                enabled: !registerModel.busy && !registerModel.phoneVerified
                verified: registerModel.phoneVerified
                error: registerModel.phoneError
                onEdited: text => registerModel.phone = text
                onAccepted: codeField.visible ? codeField.input.forceActiveFocus() : nameField.input.forceActiveFocus()
            }
            AuthButton {
                objectName: "registerSendCode"
                visible: !registerModel.phoneVerified
                implicitHeight: 46
                outlined: true
                fill: Theme.primary
                iconName: "sms"
                text: registerModel.otpSent ? "ارسال مجدد کد" : "دریافت کد تأیید"
                busy: registerModel.sendingOtp
                ringForIcon: true
                enabled: !registerModel.busy
                onClicked: registerModel.sendOtp()
            }
            // The code's time left, or that it ran out.
            Rectangle {
                id: otpStrip

                objectName: "registerOtpStrip"
                readonly property bool expired: registerModel.otpRemainingSeconds <= 0
                readonly property color tone: expired ? Theme.expiredRed : Theme.primary

                Layout.fillWidth: true
                visible: !registerModel.phoneVerified && registerModel.otpSent
                implicitHeight: 44
                radius: Theme.radiusMedium
                color: Theme.withAlpha(tone, 0.12)
                border.width: 1
                border.color: Theme.withAlpha(tone, 0.4)

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: Theme.spacingSmall
                    Icon {
                        name: otpStrip.expired ? "timer_off" : "timer"
                        size: 20
                        color: otpStrip.tone
                    }
                    Text {
                        objectName: "registerOtpRemaining"
                        Layout.fillWidth: true
                        text: otpStrip.expired ? "زمان کد تمام شده؛ کد جدید دریافت کنید." : "زمان باقی‌مانده: " + registerModel.otpRemainingTime
                        color: otpStrip.tone
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                        font.bold: true
                    }
                }
            }
            AuthTextField {
                id: codeField

                objectName: "registerCode"
                Layout.fillWidth: true
                visible: !registerModel.phoneVerified && registerModel.otpSent
                label: "کد تأیید پیامکی"
                hint: "------"
                iconName: "pin"
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 6
                text: registerModel.code
                enabled: !registerModel.busy && registerModel.otpRemainingSeconds > 0
                onEdited: text => registerModel.code = text
                onAccepted: registerModel.verifyOtp()
            }
            AuthButton {
                objectName: "registerVerifyCode"
                visible: !registerModel.phoneVerified && registerModel.otpSent
                implicitHeight: 46
                fill: Theme.authBlue
                iconName: "shield"
                text: "تأیید شماره موبایل"
                busy: registerModel.verifyingOtp
                ringForIcon: true
                enabled: !registerModel.busy && registerModel.otpRemainingSeconds > 0
                onClicked: registerModel.verifyOtp()
            }
            RowLayout {
                objectName: "registerPhoneVerified"
                visible: registerModel.phoneVerified
                spacing: 6
                Icon {
                    name: "check_circle"
                    size: 20
                    color: Theme.accentGreen
                }
                Text {
                    text: "شماره موبایل تأیید شده است"
                    color: Theme.accentGreen
                    font.family: Theme.fontFamily
                    font.pixelSize: 13
                    font.bold: true
                }
            }
            AuthTextField {
                id: nameField

                objectName: "registerName"
                Layout.fillWidth: true
                label: "نام"
                hint: "نام شما"
                iconName: "person"
                leftToRight: false
                text: registerModel.name
                error: registerModel.nameError
                enabled: !registerModel.loading
                onEdited: text => registerModel.name = text
                onAccepted: emailField.input.forceActiveFocus()
            }
            AuthTextField {
                id: emailField

                objectName: "registerEmail"
                Layout.fillWidth: true
                label: "ایمیل"
                hint: "name@example.com"
                iconName: "alternate_email"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: registerModel.email
                error: registerModel.emailError
                enabled: !registerModel.loading
                onEdited: text => registerModel.email = text
                onAccepted: passwordField.input.forceActiveFocus()
            }
            AuthTextField {
                id: passwordField

                objectName: "registerPassword"
                Layout.fillWidth: true
                label: "رمز عبور"
                hint: "حداقل ۸ کاراکتر"
                iconName: "lock"
                secret: true
                obscured: registerModel.obscurePassword
                text: registerModel.password
                error: registerModel.passwordError
                enabled: !registerModel.loading
                onEdited: text => registerModel.password = text
                onToggleObscured: registerModel.toggleObscurePassword()
                onAccepted: confirmField.input.forceActiveFocus()
            }
            AuthTextField {
                id: confirmField

                objectName: "registerConfirmPassword"
                Layout.fillWidth: true
                label: "تکرار رمز عبور"
                iconName: "lock"
                secret: true
                obscured: registerModel.obscureConfirmPassword
                text: registerModel.confirmPassword
                error: registerModel.confirmPasswordError
                enabled: !registerModel.loading
                onEdited: text => registerModel.confirmPassword = text
                onToggleObscured: registerModel.toggleObscureConfirmPassword()
                onAccepted: registerModel.createAccount()
            }
            AuthButton {
                objectName: "registerSubmit"
                fill: screen.green
                iconName: "person_add"
                text: "ساخت حساب"
                busy: registerModel.loading
                // Any running request (a code being sent or checked) would make it ignore the press.
                enabled: !registerModel.busy
                onClicked: registerModel.createAccount()
            }
        }

        AuthDivider {
            Layout.fillWidth: true
            Layout.topMargin: 4
        }
        AuthLink {
            objectName: "registerBackToLogin"
            Layout.alignment: Qt.AlignHCenter
            text: "حساب کاربری دارید؟ وارد شوید"
            enabled: !registerModel.busy
            onClicked: registerModel.goBackToLogin()
        }
        AuthFooter {
            Layout.alignment: Qt.AlignHCenter
            text: "اطلاعات شما با اتصال رمزنگاری‌شده محافظت می‌شود"
        }
    }

    // Back to the sign-in screen, at the top right corner.
    AbstractButton {
        id: backButton

        objectName: "registerBack"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        LayoutMirroring.enabled: false
        width: 44
        height: 44
        enabled: !registerModel.busy
        opacity: enabled ? 1 : 0.4
        onClicked: registerModel.goBackToLogin()
        background: Rectangle {
            radius: width / 2
            color: Theme.withAlpha(Theme.white, backButton.down ? 0.16 : 0.08)
        }
        contentItem: Icon {
            name: "arrow_forward"
            size: 22
        }
    }
}
