/*
 * Loads the signed-in user's current subscription from the backend database, and creates payment
 * sessions by posting to the payment endpoint. The HTTP manager is held in a shared_ptr whose
 * deleter chooses between delete and deleteLater. Payment coroutines keep only a weak_ptr to it,
 * so after dispose() they fail with a StateError, which _createPayment rewraps as
 * PAYMENT_REQUEST_FAILED. A subscription lookup runs in order: the account, then the active
 * subscription rows, then, for a subscription reporting zero use, its per-device usage rows.
 * Backend and unexpected failures are rethrown as VpnBillingException with codes such as
 * APPWRITE_ERROR_<code> or SUBSCRIPTION_LOAD_FAILED.
 */
#include "services/vpn_billing_repository.h"

#include <QCoreApplication>

#include <QNetworkReply>
#include <QStringDecoder>

#include "backend/after_failure.h"
#include "backend/appwrite_query.h"
#include "backend/backend_error.h"
#include "backend/backend_settings.h"
#include "backend/debug_log.h"
#include "backend/http_exchange.h"
#include "models/lenient_json.h"

namespace tesmir {

VpnBillingRepository::VpnBillingRepository(AccountService& account, DatabasesService& databases,
                                           QUrl paymentBaseUrl)
    : _account(account),
      _databases(databases),
      _paymentBaseUrl(std::move(paymentBaseUrl)),
      _http(new QNetworkAccessManager, [](QNetworkAccessManager* http) {
        // Once the application is closing no event loop runs to honour deleteLater, and a
        // manager left alive keeps the process from ending.
        if (QCoreApplication::closingDown()) {
          delete http;
        } else {
          http->deleteLater();
        }
      }) {}

VpnBillingRepository::~VpnBillingRepository() { dispose(); }

void VpnBillingRepository::dispose() {
  if (!_http) return;
  // A payment still on its way ends as a failed request instead of waiting forever.
  std::shared_ptr<QNetworkAccessManager> http = std::move(_http);
  QNetworkAccessManager* manager = http.get();
  // The lambda's copy keeps the manager alive until the queued abort has run. The deleter frees
  // the manager once that copy, and any payment still holding a locked copy, let go of it.
  QMetaObject::invokeMethod(
      manager,
      [http = std::move(http)] {
        for (QNetworkReply* reply : http->findChildren<QNetworkReply*>()) reply->abort();
      },
      Qt::QueuedConnection);
}

QCoro::Task<std::optional<VpnActiveSubscription>> VpnBillingRepository::getActiveSubscription() {
  QCoro::Task<std::optional<VpnActiveSubscription>> finding =
      _findActiveSubscription(_account, _databases);
  QCoro::Task<std::optional<VpnActiveSubscription>> found =
      afterFailure(std::move(finding), [](const std::exception_ptr& error) {
        try {
          std::rethrow_exception(error);
        } catch (const BackendError& backend) {
          // A BackendError without a numeric code is reported as APPWRITE_ERROR_null. One with
          // code 404 becomes APPWRITE_ERROR_404, and the numeric code is also passed on to the new
          // exception.
          const std::string code =
              backend.code() ? std::to_string(*backend.code()) : std::string("null");
          logEvent("VPN Billing", "Appwrite subscription error. Code=" + code +
                                      " Message=" + backend.message().value_or(""));
          throw VpnBillingException(
              backend.message().value_or("دریافت اشتراک از Appwrite ناموفق بود."),
              "APPWRITE_ERROR_" + code, backend.code(), backend.displayText());
        } catch (const VpnBillingException& billing) {
          // A billing error raised during the lookup is logged here but not rewrapped.
          logEvent("VPN Billing", "Subscription load error: " + billing.displayText());
        } catch (const std::exception& other) {
          logEvent("VPN Billing", "Subscription load error: " + errorText(other));
          throw VpnBillingException("بازیابی وضعیت اشتراک ناموفق بود: " + errorText(other),
                                    "SUBSCRIPTION_LOAD_FAILED");
        }
      });
  co_return co_await std::move(found);
}

QCoro::Task<std::optional<VpnActiveSubscription>> VpnBillingRepository::_findActiveSubscription(
    AccountService& account, DatabasesService& databases) {
  const AppwriteUser user = co_await account.get();
  // A named vector: GCC 12 cannot keep an initializer list alive across co_await.
  std::vector<std::string> queries = {Query::equal("user_id", user.id),
                                      Query::equal("status", "active"),
                                      Query::orderDesc("expires_at"), Query::limit(100)};
  const AppwriteDocumentList list =
      co_await databases.listDocuments("tesmir_vpn", "vpn_subscriptions", std::move(queries));
  logEvent("VPN Billing", "Active subscription candidates found for " + user.id + ": " +
                              std::to_string(list.documents.size()));
  for (const AppwriteDocument& document : list.documents) {
    VpnActiveSubscription subscription =
        VpnActiveSubscription::fromDocument(document.id, document.data);
    const bool expired = subscription.isExpired();
    logEvent("VPN Billing", "Subscription checked. Id=" + subscription.id +
                                " Status=" + subscription.status +
                                " ExpiresAt=" + lenient::dateText(subscription.expiresAt) +
                                " IsActive=" + (!expired ? "true" : "false"));
    // The query already asked for status active. This check trims and lower-cases the status
    // again, and it also drops rows whose expiry has passed, which the query does not filter.
    if (lenient::toLower(lenient::trim(subscription.status)) != "active" || expired) continue;
    // A stored use of zero is replaced by the summed device usage when that sum is positive: rows
    // of 300 and 200 bytes give 500. A sum of 0, which includes a failed fetch, keeps the
    // subscription as it was read.
    if (subscription.usedBytes == 0) {
      const std::int64_t used = co_await _fetchSubscriptionUsage(databases, subscription.id);
      if (used > 0) co_return subscription.copyWith(used);
    }
    co_return subscription;
  }
  co_return std::nullopt;
}

QCoro::Task<std::int64_t> VpnBillingRepository::_fetchSubscriptionUsage(
    DatabasesService& databases, std::string subscriptionId) {
  // Any exception during the request or while reading the rows is logged and gives 0. The caller
  // treats 0 as no known usage.
  try {
    // A named vector: GCC 12 cannot keep an initializer list alive across co_await.
    std::vector<std::string> queries = {Query::equal("subscription_id", subscriptionId),
                                        Query::limit(100)};
    const AppwriteDocumentList list =
        co_await databases.listDocuments("tesmir_vpn", "vpn_device_usage", std::move(queries));
    std::int64_t total = 0;
    for (const AppwriteDocument& document : list.documents) {
      const Json& data = document.data;
      auto accumulated = data.find("accumulated_bytes");
      // accumulated_bytes is used whenever the key exists, otherwise used_bytes. When that gives
      // less than 1, uplink plus downlink is used instead: accumulated 0 with uplink 40 and
      // downlink 60 counts as 100.
      std::int64_t amount = billing::parseInt(
          accumulated != data.end() ? *accumulated : lenient::firstPresent(data, {"used_bytes"}));
      if (amount < 1) {
        amount = billing::parseInt(lenient::firstPresent(data, {"uplink_bytes"})) +
                 billing::parseInt(lenient::firstPresent(data, {"downlink_bytes"}));
      }
      total += amount;
    }
    co_return total;
  } catch (const std::exception& error) {
    logEvent("VPN Billing", "Could not fetch aggregated usage: " + errorText(error));
  }
  co_return 0;
}

QCoro::Task<VpnBillingSession> VpnBillingRepository::createPaymentForCurrentUser(
    std::int64_t amountToman, std::string planId,
    std::optional<std::string> renewalSubscriptionId) {
  // Only these copies are used after createJWT resumes; this and its members are never touched
  // after that point.
  std::weak_ptr<QNetworkAccessManager> http = _http;
  const QUrl paymentBaseUrl = _paymentBaseUrl;
  const std::string jwt = co_await _account.createJWT();
  QCoro::Task<VpnBillingSession> payment =
      _createPayment(std::move(http), paymentBaseUrl, amountToman, jwt, std::move(planId),
                     std::move(renewalSubscriptionId));
  co_return co_await std::move(payment);
}

QCoro::Task<VpnBillingSession> VpnBillingRepository::createPayment(
    std::int64_t amountToman, std::string appwriteJwt, std::string planId,
    std::optional<std::string> renewalSubscriptionId) {
  QCoro::Task<VpnBillingSession> payment =
      _createPayment(_http, _paymentBaseUrl, amountToman, std::move(appwriteJwt), std::move(planId),
                     std::move(renewalSubscriptionId));
  co_return co_await std::move(payment);
}

std::string VpnBillingRepository::readResponseString(const Json& object,
                                                     std::initializer_list<const char*> keys) {
  // Keys are tried in order, and a blank or whitespace-only value counts as absent. With
  // paymentUrl set to spaces and payment_url set to x, the result is x. The result is empty when
  // no key has text.
  for (const char* key : keys) {
    const std::string text = lenient::trim(lenient::textOf(object, key).value_or(""));
    if (!text.empty()) return text;
  }
  return "";
}

Json VpnBillingRepository::decodeResponse(int status, const QByteArray& body) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(body);
  // Invalid UTF-8 is rejected before any JSON parsing, as a FormatError rather than a
  // VpnBillingException.
  if (utf8.hasError()) throw FormatError("Invalid UTF-8 in the payment reply");
  const std::string whole = text.toStdString();
  Json object = readJson(whole);
  const bool isObject = object.is_object();
  const std::string raw = replyExcerpt(whole);

  // A non-2xx status is reported before the body's shape is checked. The message comes from the
  // body's message field, then its error field, then a text naming the status, such as 502 for a
  // body that has neither field.
  if (status < 200 || status > 299) {
    std::string message =
        lenient::textOf(object, "message")
            .value_or(lenient::textOf(object, "error")
                          .value_or("سرور با خطای HTTP " + std::to_string(status) + " پاسخ داد."));
    throw VpnBillingException(std::move(message), lenient::textOf(object, "code"), status, raw);
  }
  if (!isObject) {
    throw VpnBillingException("پاسخ سرور JSON معتبر نیست.", "INVALID_SERVER_RESPONSE", status, raw);
  }
  auto ok = object.find("ok");
  // A missing or null ok counts as success. Otherwise only a boolean true is accepted, so
  // ok:false, ok:0 and ok:"yes" all throw.
  if (ok == object.end() || ok->is_null() || (ok->is_boolean() && ok->get<bool>())) return object;
  throw VpnBillingException(
      lenient::textOf(object, "message")
          .value_or(lenient::textOf(object, "error").value_or("ساخت پرداخت ناموفق بود.")),
      lenient::textOf(object, "code"), status, lenient::textOf(object, "details"));
}

QCoro::Task<VpnBillingSession> VpnBillingRepository::_createPayment(
    std::weak_ptr<QNetworkAccessManager> http, QUrl paymentBaseUrl, std::int64_t amountToman,
    std::string appwriteJwt, std::string planId, std::optional<std::string> renewalSubscriptionId) {
  // Inputs are trimmed before they are checked, so a JWT made only of spaces is rejected as empty.
  const std::string jwt = lenient::trim(appwriteJwt);
  const std::string plan = lenient::trim(planId);
  const std::string renewal = lenient::trim(renewalSubscriptionId.value_or(""));
  // The JWT itself is never put into an error text.
  if (jwt.empty()) throw ArgumentError("JWT اپ‌ورایت نمی‌تواند خالی باشد.", "appwriteJwt", jwt);
  if (plan.empty()) throw ArgumentError("شناسه پلن نمی‌تواند خالی باشد.", "planId", plan);
  if (amountToman <= 0) {
    throw ArgumentError("مبلغ پلن باید بزرگ‌تر از صفر باشد.", "amountToman",
                        std::to_string(amountToman));
  }

  Json body = Json::object();
  body["appwriteJwt"] = jwt;
  body["planId"] = plan;
  body["amountToman"] = amountToman;
  // renewalSubscriptionId is sent only when it is not blank. Without it the request is logged as a
  // new subscription.
  if (!renewal.empty()) body["renewalSubscriptionId"] = renewal;
  logEvent("VPN Billing",
           "Creating payment. PlanId=" + plan +
               " Action=" + (renewal.empty() ? "new_subscription" : "renewal") +
               " RenewalSubscriptionId=" + (renewal.empty() ? std::string("none") : renewal));

  QCoro::Task<VpnBillingSession> posting =
      _postPayment(std::move(http), std::move(paymentBaseUrl), std::move(body));
  QCoro::Task<VpnBillingSession> posted =
      afterFailure(std::move(posting), [](const std::exception_ptr& error) {
        // Billing errors pass through unchanged. Any other failure, such as the StateError of a
        // disposed repository, a refused endpoint or a transport failure, becomes
        // PAYMENT_REQUEST_FAILED.
        try {
          std::rethrow_exception(error);
        } catch (const VpnBillingException&) {
          throw;
        } catch (const std::exception& other) {
          throw VpnBillingException("ارتباط با سرور پرداخت ناموفق بود: " + errorText(other),
                                    "PAYMENT_REQUEST_FAILED");
        }
      });
  co_return co_await std::move(posted);
}

QCoro::Task<VpnBillingSession> VpnBillingRepository::_postPayment(
    std::weak_ptr<QNetworkAccessManager> http, QUrl paymentBaseUrl, Json body) {
  QUrl url = paymentBaseUrl;
  url.setPath(QStringLiteral("/vpn/create.php"));
  QString refusal;
  if (!isAllowedBackendUrl(url, &refusal)) {
    throw StateError("Payment endpoint refused: " + refusal.toStdString());
  }
  // The locked pointer is held across the co_await, so the manager stays alive until this request
  // returns. A null lock means dispose() has already run.
  const std::shared_ptr<QNetworkAccessManager> manager = http.lock();
  if (!manager) throw StateError("The billing repository is disposed");
  QNetworkRequest request(url);
  request.setRawHeader("Content-Type", "application/json; charset=utf-8");
  request.setRawHeader("Accept", "application/json");
  const HttpExchange exchange =
      co_await sendHttp(*manager, request, "POST", QByteArray::fromStdString(body.dump()),
                        std::chrono::milliseconds(kPaymentTimeout));
  // A transport failure with no HTTP answer becomes a StateError. An HTTP error status instead
  // goes on to decodeResponse, which turns it into a billing error.
  if (!exchange.answered()) throw StateError(describeTransportFailure(exchange, url));

  const Json reply = decodeResponse(exchange.status, exchange.body);
  const std::string paymentUrl =
      readResponseString(reply, {"paymentUrl", "payment_url", "gatewayUrl", "gateway_url"});
  const std::string trackId = readResponseString(reply, {"trackId", "track_id"});
  const std::string orderId = readResponseString(reply, {"orderId", "order_id"});
  // Both the gateway URL and the track id must be present. The order id is only logged and may be
  // empty; only the URL is returned to the caller.
  if (paymentUrl.empty()) {
    throw VpnBillingException("آدرس درگاه زیبال از سرور دریافت نشد.", "INVALID_PAYMENT_RESPONSE");
  }
  if (trackId.empty()) {
    throw VpnBillingException("شناسه پیگیری پرداخت از سرور دریافت نشد.",
                              "INVALID_PAYMENT_RESPONSE");
  }
  logEvent("VPN Billing", "Payment session created. OrderId=" + orderId + " TrackId=" + trackId);
  co_return VpnBillingSession{paymentUrl};
}

}  // namespace tesmir
