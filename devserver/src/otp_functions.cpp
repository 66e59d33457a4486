/*
 * Serves phone verification as server functions. runSendOtp stores a code for a phone and purpose,
 * runVerifyOtp trades a correct code for a one-time ticket, and runCompleteRegistration or
 * runCompletePasswordReset spends that ticket on an account change. Every body runs inside
 * guarded: fail throws a Failure that becomes a JSON reply with success false, and success adds
 * success true. The store is given only HMACs of codes and tickets, keyed with context.codeKey.
 * Rate limits, the resend wait and the outbox bound keep repeated sends in check.
 */
#include "otp_functions.h"

#include "account_api.h"
#include "otp_rules.h"
#include "password_hash.h"
#include "secrets.h"
#include "text_rules.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace devserver {
namespace {

// Both hourly limits use a window of 3600 seconds, keyed by the phone or by the caller's address.
constexpr int kCodesPerPhonePerHour = 10;
// One client sending codes to many numbers (an SMS flood paid by the operator) stops here.
constexpr int kCodesPerAddressPerHour = 20;
// The test endpoint's view of sent messages keeps the newest ones only.
constexpr qsizetype kMaxOutbox = 1000;

constexpr int kCodeDigits = 6;

// extra carries fields such as retryAfter or remainingAttempts into the failure reply.
struct Failure {
  int status;
  QString code;
  QString message;
  QJsonObject extra;
};

// fail never returns. A switch case that ends in fail needs no break, and code after a fail runs
// only on valid input.
[[noreturn]] void fail(int status, const QString& code, const QString& message,
                       QJsonObject extra = {}) {
  throw Failure{status, code, message, std::move(extra)};
}

FunctionReply success(QJsonObject result) {
  result.insert("success", true);
  return FunctionReply::json(200, result);
}

// Runs a function body, turning its refusals into the failure reply.
template <typename Body>
FunctionReply guarded(Body&& body) {
  // Only Failure is caught; any other exception passes through. success, code and message are
  // inserted after extra, so they replace keys of the same name.
  try {
    return body();
  } catch (const Failure& failure) {
    QJsonObject reply = failure.extra;
    reply.insert("success", false);
    reply.insert("code", failure.code);
    reply.insert("message", failure.message);
    return FunctionReply::json(failure.status, reply);
  }
}

QJsonObject bodyObject(const FunctionCall& call) {
  // Invalid JSON, an array or an empty body all fail here with 400.
  const QJsonDocument document = QJsonDocument::fromJson(call.body);
  if (!document.isObject()) fail(400, "INVALID_REQUEST", "درخواست نامعتبر است.");
  return document.object();
}

// The client sends the number already normalised to 09xxxxxxxxx.
QString phoneFrom(const QJsonObject& body) {
  // The phone must be exactly eleven characters after trimming: 09 and nine more digits. A missing
  // field reads as empty and fails.
  static const QRegularExpression pattern(QStringLiteral("^09\\d{9}$"));
  const QString phone = body.value("phone").toString().trimmed();
  if (!pattern.match(phone).hasMatch()) {
    fail(400, "INVALID_PHONE", "شماره موبایل معتبر نیست.");
  }
  return phone;
}

QString purposeFrom(const QJsonObject& body) {
  const QString purpose = body.value("purpose").toString().trimmed();
  if (purpose != QLatin1String("register") && purpose != QLatin1String("forget")) {
    fail(400, "INVALID_PURPOSE", "نوع درخواست کد تأیید نامعتبر است.");
  }
  return purpose;
}

QString codeHash(const ServerContext& context, const QString& phone, const QString& purpose,
                 const QString& code) {
  // Phone and purpose are part of the HMAC input, so a code issued for one phone or purpose does
  // not match another. Example input: 09123456789:register:123456.
  return hmacSha256Hex(context.codeKey, (phone + ':' + purpose + ':' + code).toUtf8());
}

QString ticketHash(const ServerContext& context, const QString& ticket) {
  // Tickets are stored and looked up by this hash, so a presented ticket is hashed the same way
  // before findTicket.
  return hmacSha256Hex(context.codeKey, ticket.toUtf8());
}

// A live, unused ticket of this phone and purpose, or the ticket failure.
TicketEntry validTicket(ServerContext& context, const QJsonObject& body, const QString& phone,
                        const QString& purpose) {
  const QString ticket = body.value("verificationTicket").toString().trimmed();
  // An empty ticket skips the lookup. Missing, used, foreign and expired tickets share one
  // failure, so the reply does not tell which check failed. An expiry equal to now counts as
  // expired.
  const auto entry =
      ticket.isEmpty() ? std::nullopt : context.store->findTicket(ticketHash(context, ticket));
  if (!entry || entry->used || entry->phone != phone || entry->purpose != purpose ||
      entry->expiresAt <= context.clock.now()) {
    fail(400, "INVALID_OR_EXPIRED_TICKET",
         "تأیید شماره موبایل منقضی یا نامعتبر است؛ لطفاً دوباره کد دریافت کنید.");
  }
  return *entry;
}

// Test-only (armed by POST /__test/fail-after-ticket): the ticket is used up and the account change
// does not happen, as when the real function breaks down between the two. Armed for one call.
void failAfterTicketWhenArmed(ServerContext& context, const QString& function,
                              const TicketEntry& ticket, const QString& code,
                              const QString& message) {
  // remove both tests and disarms, so the failure happens only on the first call after arming.
  if (!context.failAfterTicket.remove(function)) return;
  // The ticket is spent before the throw, so it stays used even though no account changes.
  context.store->markTicketUsed(ticket.ticketHash);
  fail(500, code, message);
}

QString newPasswordFrom(const QJsonObject& body, const char* key) {
  const QString password = body.value(QLatin1String(key)).toString();
  if (!isValidPassword(password)) {
    fail(400, "INVALID_PASSWORD", "رمز عبور باید بین ۸ تا ۲۵۶ کاراکتر باشد.");
  }
  return password;
}

}  // namespace

FunctionReply runSendOtp(ServerContext& context, const FunctionCall& call) {
  return guarded([&] {
    const QJsonObject body = bodyObject(call);
    const QString phone = phoneFrom(body);
    const QString purpose = purposeFrom(body);
    const bool registered = context.store->findUserByPhone(phone).has_value();
    // A register code needs an unknown phone and a forget code needs a known one. Both are checked
    // before any limit is touched.
    if (purpose == QLatin1String("register") && registered) {
      fail(409, "PHONE_ALREADY_REGISTERED", "این شماره موبایل قبلاً ثبت‌نام کرده است.");
    }
    if (purpose == QLatin1String("forget") && !registered) {
      fail(404, "USER_NOT_FOUND", "حسابی با این شماره موبایل پیدا نشد.");
    }
    const QDateTime now = context.clock.now();
    if (const auto pending = context.store->findOtp(phone, purpose)) {
      // A pending code still inside the resend wait is refused, with the seconds to wait and the
      // code's remaining lifetime.
      const int wait = resendWaitSeconds(*pending, now, context.options.otpResendSeconds);
      if (wait > 0) {
        fail(
            429, "OTP_RESEND_TOO_SOON",
            QStringLiteral("برای دریافت کد جدید %1 ثانیه صبر کنید.").arg(wait),
            QJsonObject{{"retryAfter", wait}, {"expiresIn", secondsLeft(pending->expiresAt, now)}});
      }
    }

    // However the resends are spaced, one phone gets at most this many codes an hour, and one
    // address sends at most this many to all numbers together.
    if (!context.rateLimiter
             .hit(QStringLiteral("otp-address:") + call.peerAddress, kCodesPerAddressPerHour, 3600,
                  now)
             .allowed) {
      // The address limit is checked first. When it refuses, the throw ends the request before the
      // phone's limit is consulted.
      fail(429, "OTP_LIMIT_REACHED",
           "تعداد درخواست کد از این نشانی بیش از حد مجاز است. بعداً دوباره تلاش کنید.");
    }
    const auto verdict =
        context.rateLimiter.hit(QStringLiteral("otp:") + phone, kCodesPerPhonePerHour, 3600, now);
    if (!verdict.allowed) {
      fail(429, "OTP_LIMIT_REACHED",
           "تعداد درخواست کد برای این شماره بیش از حد مجاز است. بعداً دوباره تلاش کنید.");
    }

    const QString code = randomDigits(kCodeDigits);
    // Expired codes are dropped before the new one is stored. The new entry starts with zero
    // attempts and lasts otpTtlSeconds.
    context.store->dropExpiredCodes(now);
    context.store->putOtp(OtpEntry{phone, purpose, codeHash(context, phone, purpose, code), now,
                                   now.addSecs(context.options.otpTtlSeconds), 0});
    // The log is our SMS gateway: the code is written here and nowhere else.
    const QString text = QStringLiteral("کد تأیید تسمیر: %1").arg(code);
    qInfo("[devserver] SMS to %s (%s): code %s", qPrintable(phone), qPrintable(purpose),
          qPrintable(code));
    // The outbox drops its oldest messages until at most kMaxOutbox remain.
    context.smsOutbox.append(SmsMessage{phone, purpose, code, text, now});
    while (context.smsOutbox.size() > kMaxOutbox) context.smsOutbox.removeFirst();
    return success(QJsonObject{{"message", "کد تأیید ارسال شد."},
                               {"expiresIn", context.options.otpTtlSeconds},
                               {"phone", phone},
                               {"purpose", purpose}});
  });
}

FunctionReply runVerifyOtp(ServerContext& context, const FunctionCall& call) {
  return guarded([&] {
    const QJsonObject body = bodyObject(call);
    const QString phone = phoneFrom(body);
    const QString purpose = purposeFrom(body);
    const QString code = body.value("code").toString().trimmed();
    // A phone and purpose with no pending code fail before any attempt is counted.
    auto pending = context.store->findOtp(phone, purpose);
    if (!pending) {
      fail(400, "OTP_NOT_FOUND", "کدی برای این شماره ارسال نشده است؛ ابتدا کد دریافت کنید.");
    }
    const QDateTime now = context.clock.now();
    // Every failing case throws through fail, so no case falls into the next.
    const OtpCheck check = checkOtp(*pending, codeHash(context, phone, purpose, code), now,
                                    context.options.otpMaxAttempts);
    switch (check.outcome) {
      case OtpOutcome::Expired:
        fail(400, "OTP_EXPIRED", "کد تأیید منقضی شده است؛ کد جدید دریافت کنید.",
             QJsonObject{{"expiresIn", 0}});
      case OtpOutcome::TooManyAttempts:
        fail(429, "TOO_MANY_ATTEMPTS", "تعداد تلاش‌ها بیش از حد مجاز است؛ کد جدید دریافت کنید.",
             QJsonObject{{"remainingAttempts", 0},
                         {"expiresIn", secondsLeft(pending->expiresAt, now)}});
      case OtpOutcome::Wrong:
        context.store->putOtp(*pending);  // the attempt counts
        fail(400, "INVALID_OTP", "کد تأیید اشتباه است.",
             QJsonObject{{"remainingAttempts", check.remainingAttempts},
                         {"expiresIn", secondsLeft(pending->expiresAt, now)}});
      case OtpOutcome::Accepted:
        break;
    }

    // Only the reply carries the plain ticket; the store gets its hash.
    const QString ticket = randomToken(32);
    const QDateTime ticketExpires = now.addSecs(context.options.ticketTtlSeconds);
    // Deleting the code and storing the ticket happen in one transaction. A verified code cannot
    // stay alive next to its ticket, nor vanish without one.
    context.store->inTransaction([&] {
      context.store->deleteOtp(phone, purpose);  // a code works once
      context.store->insertTicket(
          TicketEntry{ticketHash(context, ticket), phone, purpose, ticketExpires, false});
    });
    return success(QJsonObject{{"verificationTicket", ticket},
                               {"phone", phone},
                               {"purpose", purpose},
                               {"ticketExpiresAt", formatBackendDate(ticketExpires)},
                               {"ticketExpiresIn", context.options.ticketTtlSeconds}});
  });
}

FunctionReply runCompleteRegistration(ServerContext& context, const FunctionCall& call) {
  return guarded([&] {
    const QJsonObject body = bodyObject(call);
    const QString phone = phoneFrom(body);
    const QString name = body.value("name").toString().trimmed();
    const QString email = body.value("email").toString().trimmed().toLower();
    // The name length counts UTF-16 units, up to 128. The email is lowercased before it is checked
    // and stored, so addresses that differ only in case collide.
    if (name.isEmpty() || name.size() > 128 || hasControlCharacters(name)) {
      fail(400, "INVALID_NAME", "نام معتبر نیست.");
    }
    if (!isValidEmail(email)) fail(400, "INVALID_EMAIL", "فرمت ایمیل معتبر نیست.");
    const QString password = newPasswordFrom(body, "password");
    // The ticket is checked only after the fields are valid, and the duplicate checks follow it. A
    // failure at any of these leaves the ticket unused.
    const TicketEntry ticket = validTicket(context, body, phone, QStringLiteral("register"));
    if (context.store->findUserByEmail(email)) {
      fail(409, "EMAIL_ALREADY_EXISTS", "این ایمیل قبلاً ثبت‌نام کرده است.");
    }
    if (context.store->findUserByPhone(phone)) {
      fail(409, "PHONE_ALREADY_REGISTERED", "این شماره موبایل قبلاً ثبت‌نام کرده است.");
    }
    failAfterTicketWhenArmed(context, QStringLiteral("complete-registration"), ticket,
                             QStringLiteral("REGISTRATION_FAILED_AFTER_TICKET_CONSUMED"),
                             QStringLiteral("ساخت حساب پس از مصرف تأیید شماره ناموفق بود؛ لطفاً "
                                            "دوباره کد دریافت کنید."));

    const QDateTime now = context.clock.now();
    User user{
        randomHexId(), email, name, phone, hashPassword(password, context.passwordIterations()),
        true,          now,   now};
    // The user and the spent ticket are written together, so the ticket is never marked used
    // without the account, nor left reusable beside it.
    context.store->inTransaction([&] {
      context.store->insertUser(user);
      context.store->markTicketUsed(ticket.ticketHash);
    });
    return success(QJsonObject{{"userId", user.id},
                               {"phone", phone},
                               {"phoneVerified", true},
                               {"message", "ثبت‌نام با موفقیت انجام شد."}});
  });
}

FunctionReply runCompletePasswordReset(ServerContext& context, const FunctionCall& call) {
  return guarded([&] {
    const QJsonObject body = bodyObject(call);
    const QString phone = phoneFrom(body);
    const QString password = newPasswordFrom(body, "newPassword");
    const TicketEntry ticket = validTicket(context, body, phone, QStringLiteral("forget"));
    // The account may have gone since the code was sent. Then this fails and the ticket stays
    // unused.
    const auto user = context.store->findUserByPhone(phone);
    if (!user) fail(404, "USER_NOT_FOUND", "حسابی با این شماره موبایل پیدا نشد.");
    failAfterTicketWhenArmed(context, QStringLiteral("complete-password-reset-id"), ticket,
                             QStringLiteral("PASSWORD_RESET_FAILED_AFTER_TICKET_CONSUMED"),
                             QStringLiteral("تغییر رمز عبور پس از مصرف تأیید شماره ناموفق بود؛ "
                                            "لطفاً دوباره کد دریافت کنید."));

    const QString hash = hashPassword(password, context.passwordIterations());
    // Password, sessions and ticket change in one transaction, so the ticket is spent only
    // together with the new password.
    context.store->inTransaction([&] {
      context.store->updatePassword(user->id, hash, context.clock.now());
      // Whoever knew the old password is signed out everywhere.
      context.store->deleteSessionsOfUser(user->id);
      context.store->markTicketUsed(ticket.ticketHash);
    });
    return success(QJsonObject{{"message", "رمز عبور با موفقیت تغییر کرد."}});
  });
}

}  // namespace devserver
