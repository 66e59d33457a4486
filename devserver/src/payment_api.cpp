/*
 * Serves a test payment gateway. createPayment checks the caller's token and session, the plan,
 * the exact price, an optional subscription to renew, and the limits on pending payments. It then
 * stores a pending payment and returns a link to it. gatewayPage serves that link: a pending
 * payment past its 30 minutes becomes expired, and a POST to pay or cancel moves a pending payment
 * to paid or cancelled. Paying runs fulfil, which renews or creates the subscription and records
 * the payment inside one store transaction.
 */
#include "payment_api.h"

#include "account_api.h"
#include "collections.h"
#include "jwt.h"
#include "secrets.h"
#include "subscriptions.h"

#include <QJsonDocument>

#include <cmath>

namespace devserver {
namespace {

// How long a payment may wait at the gateway before it runs out.
constexpr qint64 kPendingPaymentSeconds = 30 * 60;
// Payments waiting at the gateway at once: per user, and for the whole server.
constexpr int kPendingPaymentsPerUser = 10;
constexpr int kPendingPaymentsInAll = 10000;

// Carries an HTTP status, a machine code and a user message from refuse to the single catch in
// createPayment, which turns it into the JSON error reply.
struct PaymentRefusal {
  int status;
  QString code;
  QString message;
};

// Never returns, so the code after a failed check can assume the check passed; for example, plan
// is dereferenced right after its null test.
[[noreturn]] void refuse(int status, const QString& code, const QString& message) {
  throw PaymentRefusal{status, code, message};
}

// The user behind a payment token: a valid signature, not expired, session still alive.
QString userFromJwt(ServerContext& context, const QString& token) {
  const auto claims = verifyJwt(token, context.options.jwtKey, context.clock.now());
  const auto session = claims ? context.store->findSession(claims->sessionId) : std::nullopt;
  // The session is looked up only when the token verifies. It must exist, belong to the token's
  // user and not have expired, and every failure gives the same 401.
  if (!claims || !session || session->userId != claims->userId ||
      session->expiresAt <= context.clock.now()) {
    refuse(401, "INVALID_JWT", "نشست کاربری معتبر نیست؛ دوباره وارد حساب شوید.");
  }
  return claims->userId;
}

bool wantsJson(const HttpRequest& request) {
  return request.header("accept").contains("application/json");
}

// Only the title is escaped here and content goes in as given, so summary escapes its own fields
// before it is passed in.
QString page(const QString& title, const QString& content) {
  return QStringLiteral(
             "<!DOCTYPE html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
             "<title>%1</title><style>body{font-family:Vazirmatn,sans-serif;background:#0f172a;"
             "color:#e2e8f0;display:flex;justify-content:center;padding:48px}main{background:"
             "#1e293b;border-radius:16px;padding:32px;min-width:320px}button{font-size:1rem;"
             "padding:10px 24px;border-radius:8px;border:0;margin-inline-end:8px}.pay{background:"
             "#22c55e}.cancel{background:#ef4444;color:#fff}</style></head><body><main><h1>%1</h1>"
             "%2</main></body></html>")
      .arg(title.toHtmlEscaped(), content);
}

HttpResponse gatewayAnswer(const HttpRequest& request, int status, const QJsonObject& json,
                           const QString& title, const QString& content) {
  if (wantsJson(request)) return HttpResponse::json(status, json);
  return HttpResponse::html(status, page(title, content));
}

// Grants what was paid for: renews the named subscription when it is still the payer's,
// otherwise starts a new one. Returns the subscription id.
QString fulfil(ServerContext& context, Payment& payment) {
  // The plan is looked up before the transaction. A missing plan throws a runtime_error rather
  // than a refusal, and nothing is written.
  const auto plan = findPlan(*context.store, payment.planId);
  if (!plan) throw std::runtime_error("the paid plan no longer exists");
  const QDateTime now = context.clock.now();
  return context.store->inTransaction([&] {
    std::optional<Document> renewal;
    if (!payment.renewalSubscriptionId.isEmpty()) {
      renewal =
          context.store->findDocument(kSubscriptionsCollection, payment.renewalSubscriptionId);
      // If the renewal target now belongs to another user, it is dropped and a new subscription is
      // started instead.
      if (renewal && renewal->data.value("user_id").toString() != payment.userId) {
        renewal.reset();
      }
    }
    QString subscriptionId;
    if (renewal) {
      renewSubscription(*context.store, *renewal, *plan, now, payment.trackId, payment.amountToman);
      subscriptionId = renewal->id;
    } else {
      subscriptionId = createSubscription(*context.store, payment.userId, *plan, now,
                                          payment.trackId, payment.amountToman)
                           .id;
    }
    // The payment is marked paid inside the same transaction as the subscription change.
    payment.status = QStringLiteral("paid");
    payment.subscriptionId = subscriptionId;
    context.store->putPayment(payment);
    return subscriptionId;
  });
}

}  // namespace

HttpResponse createPayment(ServerContext& context, const HttpRequest& request) {
  try {
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    // Anything other than a JSON object, including an empty or malformed body, gets a 400.
    if (!document.isObject()) refuse(400, "INVALID_REQUEST", "درخواست پرداخت نامعتبر است.");
    const QJsonObject body = document.object();
    const QString token = body.value("appwriteJwt").toString().trimmed();
    if (token.isEmpty()) refuse(401, "JWT_REQUIRED", "توکن ورود ارسال نشده است.");
    const QString userId = userFromJwt(context, token);

    const QString planId = body.value("planId").toString().trimmed();
    // An empty plan id skips the lookup and gets the same 404 as an unknown or inactive plan.
    const auto plan = planId.isEmpty() ? std::nullopt : findPlan(*context.store, planId);
    if (!plan || !plan->isActive) refuse(404, "PLAN_NOT_FOUND", "پلن انتخاب‌شده پیدا نشد.");
    if (plan->priceToman <= 0) {
      refuse(400, "PLAN_NOT_PAYABLE", "این پلن رایگان است و پرداخت ندارد.");
    }
    // The price is ours: an amount that differs from the plan's is refused, never charged.
    const QJsonValue amount = body.value("amountToman");
    // The amount must be a JSON number with no fraction that equals the plan price. For a 50000
    // plan, 50000 passes, while 50000.5 or the string "50000" is refused.
    if (!amount.isDouble() || std::trunc(amount.toDouble()) != amount.toDouble() ||
        static_cast<qint64>(amount.toDouble()) != plan->priceToman) {
      refuse(400, "AMOUNT_MISMATCH", "مبلغ پرداخت با قیمت پلن یکسان نیست.");
    }

    const QString renewalId = body.value("renewalSubscriptionId").toString().trimmed();
    if (!renewalId.isEmpty()) {
      // Only the caller's own subscription can be named for renewal. fulfil checks ownership again
      // at payment time.
      const auto subscription = context.store->findDocument(kSubscriptionsCollection, renewalId);
      if (!subscription || subscription->data.value("user_id").toString() != userId) {
        refuse(404, "SUBSCRIPTION_NOT_FOUND", "اشتراکی که باید تمدید شود پیدا نشد.");
      }
    }

    // The cutoff is 30 minutes ago, the same lifetime gatewayPage applies, so only payments young
    // enough to be payable are counted.
    const QDateTime stillPending = context.clock.now().addSecs(-kPendingPaymentSeconds);
    if (context.store->countPendingPayments(userId, stillPending) >= kPendingPaymentsPerUser) {
      refuse(429, "TOO_MANY_PENDING_PAYMENTS",
             "پرداخت‌های نیمه‌تمام شما زیاد است؛ یکی را کامل یا لغو کنید یا کمی بعد دوباره تلاش "
             "کنید.");
    }
    // An empty user id asks for the count across all users, which is used for the server-wide
    // limit.
    if (context.store->countPendingPayments({}, stillPending) >= kPendingPaymentsInAll) {
      refuse(503, "PAYMENTS_BUSY", "درگاه پرداخت فعلاً در دسترس نیست؛ کمی بعد دوباره تلاش کنید.");
    }

    Payment payment;
    // The track id is a 1 followed by 11 random digits. It is the key findPayment uses and the
    // last part of the gateway link.
    payment.trackId = QStringLiteral("1") + randomDigits(11);
    payment.orderId = QStringLiteral("TSM-") + randomHexId(6).toUpper();
    payment.userId = userId;
    payment.planId = plan->id;
    // The amount stored comes from the plan, not the request, although the two were just checked
    // to match.
    payment.amountToman = plan->priceToman;
    payment.renewalSubscriptionId = renewalId;
    payment.status = QStringLiteral("pending");
    payment.createdAt = context.clock.now();
    context.store->putPayment(payment);

    return HttpResponse::json(
        200, QJsonObject{{"ok", true},
                         {"paymentUrl",
                          context.gatewayBaseUrl() + QStringLiteral("/start/") + payment.trackId},
                         {"trackId", payment.trackId},
                         {"orderId", payment.orderId},
                         {"planId", payment.planId},
                         {"amountToman", static_cast<double>(payment.amountToman)},
                         {"action", renewalId.isEmpty() ? "new_subscription" : "renewal"}});
  } catch (const PaymentRefusal& refusal) {
    return HttpResponse::json(
        refusal.status,
        QJsonObject{{"ok", false}, {"code", refusal.code}, {"message", refusal.message}});
  }
}

HttpResponse gatewayPage(ServerContext& context, const HttpRequest& request, const QString& trackId,
                         const QString& action) {
  // Any track id is looked up. An unknown one gets a 404, in JSON or HTML according to the Accept
  // header.
  auto payment = context.store->findPayment(trackId);
  if (!payment) {
    return gatewayAnswer(request, 404, {{"ok", false}, {"code", "PAYMENT_NOT_FOUND"}},
                         QStringLiteral("پرداخت پیدا نشد"), QString());
  }
  // A payment left unpaid runs out, as a gateway session does.
  if (payment->status == QLatin1String("pending") &&
      payment->createdAt.addSecs(kPendingPaymentSeconds) <= context.clock.now()) {
    // The expiry is stored when the page is visited, so a payment created exactly 1800 s earlier
    // is already expired when the pay branch below checks it.
    payment->status = QStringLiteral("expired");
    context.store->putPayment(*payment);
  }
  const auto plan = findPlan(*context.store, payment->planId);
  const QString planTitle = plan ? plan->title : payment->planId;
  const QString summary = QStringLiteral("<p>پلن: %1</p><p>مبلغ: %2 تومان</p><p>کد پیگیری: %3</p>")
                              .arg(planTitle.toHtmlEscaped())
                              .arg(payment->amountToman)
                              .arg(payment->trackId.toHtmlEscaped());

  if (request.method == QLatin1String("POST") && action == QLatin1String("pay")) {
    // Only a pending payment is fulfilled. Posting pay again on a paid one skips fulfil and
    // reports success with the same subscription id.
    if (payment->status == QLatin1String("pending")) fulfil(context, *payment);
    if (payment->status == QLatin1String("expired")) {
      return gatewayAnswer(request, 409, {{"ok", false}, {"code", "PAYMENT_EXPIRED"}},
                           QStringLiteral("مهلت پرداخت تمام شده است"), summary);
    }
    // Any status other than paid or expired, such as cancelled, is reported as cancelled.
    if (payment->status != QLatin1String("paid")) {
      return gatewayAnswer(request, 409, {{"ok", false}, {"code", "PAYMENT_CANCELLED"}},
                           QStringLiteral("پرداخت لغو شده است"), summary);
    }
    return gatewayAnswer(
        request, 200,
        {{"ok", true}, {"status", "paid"}, {"subscriptionId", payment->subscriptionId}},
        QStringLiteral("پرداخت با موفقیت انجام شد"),
        summary + QStringLiteral("<p>به برنامه برگردید و صفحه را تازه کنید.</p>"));
  }
  if (request.method == QLatin1String("POST") && action == QLatin1String("cancel")) {
    // Only a pending payment changes. On a paid or expired one, cancel still answers 200 with the
    // unchanged status.
    if (payment->status == QLatin1String("pending")) {
      payment->status = QStringLiteral("cancelled");
      context.store->putPayment(*payment);
    }
    return gatewayAnswer(request, 200, {{"ok", true}, {"status", payment->status}},
                         QStringLiteral("پرداخت لغو شد"), summary);
  }
  // Only a GET with no action shows the page. Every other pairing of method and action falls
  // through to the 404 below.
  if (request.method == QLatin1String("GET") && action.isEmpty()) {
    const QString base = QStringLiteral("/start/") + payment->trackId;
    QString content = summary;
    if (payment->status == QLatin1String("pending")) {
      // Both buttons post back to this track id's pay and cancel paths, and they are shown only
      // while the payment is pending.
      content += QStringLiteral(
                     "<form method=\"post\" action=\"%1/pay\" style=\"display:inline\"><button "
                     "class=\"pay\">پرداخت</button></form><form method=\"post\" "
                     "action=\"%1/cancel\" style=\"display:inline\"><button "
                     "class=\"cancel\">انصراف</button></form>")
                     .arg(base.toHtmlEscaped());
    } else {
      content += QStringLiteral("<p>وضعیت: %1</p>").arg(payment->status.toHtmlEscaped());
    }
    return gatewayAnswer(request, 200,
                         {{"ok", true},
                          {"status", payment->status},
                          {"trackId", payment->trackId},
                          {"amountToman", static_cast<double>(payment->amountToman)}},
                         QStringLiteral("درگاه پرداخت آزمایشی"), content);
  }
  return gatewayAnswer(request, 404, {{"ok", false}, {"code", "NOT_FOUND"}},
                       QStringLiteral("صفحه پیدا نشد"), QString());
}

}  // namespace devserver
