#pragma once

// The field rules of the account screens (sign-in, registration, password recovery) and the small
// text helpers they share. A rule answers the message to show under its field, or an empty text
// when the value passes.

#include <QString>

namespace tesmir::pages {

// Sign-in and registration.
QString emailRule(const QString& email);
QString passwordRule(const QString& password);

// Registration.
QString registerPhoneRule(const QString& phone);  // applied to the normalised number
QString nameRule(const QString& name);
QString confirmPasswordRule(const QString& repeat, const QString& password);
// The six Latin digits a registration code must be, after trimming.
bool isSixDigitCode(const QString& code);

// Password recovery.
QString recoveryPhoneRule(const QString& phone);
QString recoveryCodeRule(const QString& code);
QString newPasswordRule(const QString& password);
QString repeatNewPasswordRule(const QString& repeat, const QString& password);

// "+98 912 345 6789", "0098-912-345-6789", "9123456789" and the same in Persian or Arabic-Indic
// digits all become "09123456789"; anything else comes back cleaned but otherwise unchanged.
QString normalizePhone(const QString& text);

// Whole minutes and seconds, two Latin digits each: 65 → "01:05".
QString formatMinutesSeconds(int seconds);

}  // namespace tesmir::pages
