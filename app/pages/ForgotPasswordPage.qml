import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tesmir.App

// The password recovery page: number, code, new password, in three steps on one page. It closes
// itself with true once the password was reset.
Item {
    id: page

    readonly property alias model: forgotModel
    // The on-screen keyboard takes space at the bottom (the input method is untyped for qmllint).
    readonly property var inputMethod: Qt.inputMethod
    readonly property bool keyboardShown: inputMethod.keyboardRectangle.height > 0
    readonly property int stepIndex: forgotModel.step === ForgotPasswordModel.VerifyOtp ? 1 : forgotModel.step === ForgotPasswordModel.NewPassword ? 2 : 0
    // Per step: title, description, section title, button text and icon, shield icon.
    readonly property var steps: [{
            "title": "فراموشی رمز عبور",
            "description": "شماره موبایل ثبت‌شده در حسابت را وارد کن تا کد تأیید ارسال شود.",
            "section": "دریافت کد پیامکی",
            "button": "دریافت کد تایید",
            "buttonIcon": "send",
            "icon": "phone_iphone"
        }, {
            "title": "تأیید شماره موبایل",
            "description": "کد ارسال شده به شماره " + forgotModel.phone + " را وارد کن.",
            "section": "تأیید احراز هویت",
            "button": "بررسی کد و ادامه",
            "buttonIcon": "check_circle",
            "icon": "sms"
        }, {
            "title": "تعیین رمز جدید",
            "description": "رمز عبور جدید را با حداقل ۸ کاراکتر وارد کن.",
            "section": "تنظیم رمز عبور",
            "button": "تغییر رمز عبور",
            "buttonIcon": "save",
            "icon": "lock_reset"
        }]
    readonly property var current: steps[stepIndex]

    objectName: "forgotPasswordPage"
    LayoutMirroring.enabled: true
    LayoutMirroring.childrenInherit: true

    ForgotPasswordModel {
        id: forgotModel

        onFocusReleased: page.forceActiveFocus()
    }

    AuthBackground {
        anchors.fill: parent
    }

    AuthScrollPage {
        anchors.fill: parent
        anchors.topMargin: 56
        onDragStarted: page.forceActiveFocus()

        AuthPulseBadge {
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 8
            visible: !page.keyboardShown
            diameter: 104
            iconName: page.current.icon
            glowBase: 0.22
        }
        Text {
            objectName: "forgotTitle"
            Layout.fillWidth: true
            text: page.current.title
            color: Theme.textOnSurface
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: 26
            font.bold: true
        }
        Text {
            objectName: "forgotDescription"
            Layout.fillWidth: true
            text: page.current.description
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
                iconName: page.current.icon
                text: page.current.section
            }

            // The step's form; the forms cross-fade over 250 ms.
            Item {
                Layout.fillWidth: true
                implicitHeight: page.stepIndex === 0 ? phoneForm.implicitHeight : page.stepIndex === 1 ? codeForm.implicitHeight : passwordForm.implicitHeight

                ColumnLayout {
                    id: phoneForm

                    width: parent.width
                    opacity: page.stepIndex === 0 ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity  {
                        NumberAnimation {
                            duration: 250
                        }
                    }
                    AuthTextField {
                        objectName: "forgotPhone"
                        Layout.fillWidth: true
                        label: "شماره موبایل"
                        hint: "09123456789"
                        iconName: "phone_iphone"
                        inputMethodHints: Qt.ImhDialableCharactersOnly
                        validator: RegularExpressionValidator {
                            regularExpression: /[0-9]{0,11}/
                        }
                        maximumLength: 11
                        text: forgotModel.phone
                        error: forgotModel.phoneError
                        enabled: !forgotModel.loading
                        onEdited: text => forgotModel.phone = text
                        onAccepted: forgotModel.submit()
                    }
                }
                ColumnLayout {
                    id: codeForm

                    width: parent.width
                    opacity: page.stepIndex === 1 ? 1 : 0
                    visible: opacity > 0
                    spacing: 8
                    Behavior on opacity  {
                        NumberAnimation {
                            duration: 250
                        }
                    }
                    AuthTextField {
                        objectName: "forgotCode"
                        Layout.fillWidth: true
                        label: "کد ۶ رقمی"
                        hint: "------"
                        inputMethodHints: Qt.ImhDigitsOnly
                        validator: RegularExpressionValidator {
                            regularExpression: /[0-9]{0,6}/
                        }
                        maximumLength: 6
                        inputHorizontalAlignment: TextInput.AlignHCenter
                        inputFont.pixelSize: 24
                        inputFont.letterSpacing: 8
                        inputFont.bold: true
                        text: forgotModel.code
                        error: forgotModel.codeError
                        enabled: !forgotModel.loading
                        onEdited: text => forgotModel.code = text
                        onAccepted: forgotModel.submit()
                    }
                    AuthLink {
                        objectName: "forgotResend"
                        Layout.alignment: Qt.AlignHCenter
                        visible: forgotModel.canResend
                        enabled: !forgotModel.loading
                        text: "ارسال مجدد پیامک"
                        iconName: "refresh"
                        pixelSize: 13
                        onClicked: forgotModel.resendOtp()
                    }
                    Text {
                        objectName: "forgotResendCountdown"
                        Layout.alignment: Qt.AlignHCenter
                        visible: !forgotModel.canResend
                        text: "ارسال مجدد کد تا " + forgotModel.resendSecondsLeft + " ثانیه دیگر"
                        color: Theme.textOnSurfaceVariant
                        font.family: Theme.fontFamily
                        font.pixelSize: 13
                    }
                }
                ColumnLayout {
                    id: passwordForm

                    width: parent.width
                    opacity: page.stepIndex === 2 ? 1 : 0
                    visible: opacity > 0
                    spacing: 14
                    Behavior on opacity  {
                        NumberAnimation {
                            duration: 250
                        }
                    }
                    AuthTextField {
                        objectName: "forgotNewPassword"
                        Layout.fillWidth: true
                        label: "رمز عبور جدید"
                        iconName: "lock"
                        secret: true
                        obscured: forgotModel.obscureNewPassword
                        text: forgotModel.newPassword
                        error: forgotModel.newPasswordError
                        enabled: !forgotModel.loading
                        onEdited: text => forgotModel.newPassword = text
                        onToggleObscured: forgotModel.toggleObscureNewPassword()
                    }
                    AuthTextField {
                        objectName: "forgotConfirmPassword"
                        Layout.fillWidth: true
                        label: "تکرار رمز عبور جدید"
                        iconName: "lock"
                        secret: true
                        obscured: forgotModel.obscureConfirmPassword
                        text: forgotModel.confirmPassword
                        error: forgotModel.confirmPasswordError
                        enabled: !forgotModel.loading
                        onEdited: text => forgotModel.confirmPassword = text
                        onToggleObscured: forgotModel.toggleObscureConfirmPassword()
                        onAccepted: forgotModel.submit()
                    }
                }
            }

            AuthButton {
                objectName: "forgotSubmit"
                text: page.current.button
                iconName: page.current.buttonIcon
                busy: forgotModel.loading
                enabled: !forgotModel.loading
                onClicked: forgotModel.submit()
            }
        }

        AuthLink {
            objectName: "forgotBackToLogin"
            Layout.alignment: Qt.AlignHCenter
            text: "رمز عبور خود را به یاد دارید؟ ورود"
            onClicked: forgotModel.closePage()
        }
    }

    // The transparent top bar with its one back button (a chevron pointing right).
    ToolButton {
        id: backButton

        objectName: "forgotBack"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        LayoutMirroring.enabled: false
        implicitWidth: 44
        implicitHeight: 44
        background: null
        contentItem: Icon {
            name: "chevron_right"
            size: 28
        }
        onClicked: forgotModel.back()
    }
}
