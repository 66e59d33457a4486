/*
 * Checks the account screens' fields, normalises phone input and formats countdowns. Each rule
 * tests from empty to format and answers the first failing message, or an empty string when the
 * value passes. The phone rules accept only Latin digits, which normalizePhone produces from
 * Persian or Arabic-Indic input.
 */
#include "pages/account_field_rules.h"

#include <QRegularExpression>

namespace tesmir::pages {

namespace {

bool matches(const QString& text, const char* pattern) {
  // Latin digits only: QRegularExpression's \d would also accept Persian ones.
  return QRegularExpression(QString::fromLatin1(pattern)).match(text).hasMatch();
}

// Exactly eleven digits starting with 09, anchored at both ends. Registration tests the number as
// given, recovery after trimming.
const char* const kMobilePattern = "^09[0-9]{9}$";

}  // namespace

QString emailRule(const QString& email) {
  const QString trimmed = email.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("ایمیل را وارد کنید.");
  // One @ with text on both sides and a dot with text after it, no spaces anywhere. So "sara@" and
  // "a@b" both fail.
  if (!matches(trimmed, R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)")) {
    return QStringLiteral("فرمت ایمیل معتبر نیست.");
  }
  return {};
}

QString passwordRule(const QString& password) {
  if (password.isEmpty()) return QStringLiteral("رمز عبور را وارد کنید.");
  // An empty password gets its own message. Anything else falls through to the eight-character
  // check shared with recovery.
  return newPasswordRule(password);
}

QString registerPhoneRule(const QString& phone) {
  if (phone.isEmpty()) return QStringLiteral("شماره موبایل را وارد کنید.");
  if (!matches(phone, kMobilePattern)) return QStringLiteral("شماره موبایل معتبر نیست.");
  return {};
}

QString nameRule(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("نام را وارد کنید.");
  // The trimmed length is counted, so " a " fails while "ab" passes.
  if (trimmed.length() < 2) return QStringLiteral("نام باید حداقل ۲ کاراکتر باشد.");
  return {};
}

QString confirmPasswordRule(const QString& repeat, const QString& password) {
  if (repeat.isEmpty()) return QStringLiteral("تکرار رمز عبور را وارد کنید.");
  if (repeat != password) return QStringLiteral("رمزهای عبور یکسان نیستند.");
  return {};
}

bool isSixDigitCode(const QString& code) { return matches(code.trimmed(), "^[0-9]{6}$"); }

QString recoveryPhoneRule(const QString& phone) {
  const QString trimmed = phone.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("لطفاً شماره موبایل را وارد کنید.");
  if (!matches(trimmed, kMobilePattern)) {
    return QStringLiteral("شماره موبایل نامعتبر است (مثال: 09123456789).");
  }
  return {};
}

QString recoveryCodeRule(const QString& code) {
  // Only the trimmed length is checked, not that the characters are digits, so "12ab" passes.
  if (code.trimmed().length() < 4) return QStringLiteral("کد تأیید را کامل وارد کنید.");
  return {};
}

QString newPasswordRule(const QString& password) {
  // Counted as typed, spaces included.
  if (password.length() < 8) return QStringLiteral("رمز عبور باید حداقل ۸ کاراکتر باشد.");
  return {};
}

QString repeatNewPasswordRule(const QString& repeat, const QString& password) {
  if (repeat != password) return QStringLiteral("رمز عبور و تکرار آن یکسان نیستند.");
  return {};
}

QString normalizePhone(const QString& text) {
  QString phone;
  for (const QChar c : text.trimmed()) {
    // Spaces and ( ) - are dropped. Persian (U+06F0–U+06F9) and Arabic-Indic (U+0660–U+0669)
    // digits map to Latin by their offset from zero, so "۰۹" becomes "09".
    if (c.isSpace() || c == u'(' || c == u')' || c == u'-') continue;
    const char16_t unit = c.unicode();
    if (unit >= u'\u06F0' && unit <= u'\u06F9') {
      phone += QChar(u'0' + (unit - u'\u06F0'));
    } else if (unit >= u'\u0660' && unit <= u'\u0669') {
      phone += QChar(u'0' + (unit - u'\u0660'));
    } else {
      phone += c;
    }
  }
  // "+989123456789" and "00989123456789" lose their country prefix and gain a 0. The bare "98" and
  // "9" forms need lengths 12 and 10, so shorter numbers starting that way stay unchanged.
  if (phone.startsWith(u"+98")) return u'0' + phone.mid(3);
  if (phone.startsWith(u"0098")) return u'0' + phone.mid(4);
  if (phone.length() == 12 && phone.startsWith(u"98")) return u'0' + phone.mid(2);
  if (phone.length() == 10 && phone.startsWith(u'9')) return u'0' + phone;
  return phone;
}

QString formatMinutesSeconds(int seconds) {
  // Minutes are not capped at 59: 125 gives "02:05" and 3600 gives "60:00".
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace tesmir::pages
