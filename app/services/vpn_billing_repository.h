#pragma once

// The plans page's billing: the signed-in user's current subscription (with its traffic use) and
// payments through the payment endpoint, which answers with the Zibal gateway page to open.

#include <QNetworkAccessManager>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "backend/account_service.h"
#include "backend/app_error.h"
#include "backend/databases_service.h"
#include "models/json.h"
#include "models/vpn_active_subscription.h"

namespace tesmir {

class VpnBillingException : public CodedError {
 public:
  using CodedError::CodedError;
};

struct VpnBillingSession {
  std::string paymentUrl;
};

class VpnBillingRepository {
 public:
  // paymentBaseUrl: https://<payment host> (plain HTTP only for a loopback host).
  VpnBillingRepository(AccountService& account, DatabasesService& databases, QUrl paymentBaseUrl);
  ~VpnBillingRepository();

  QCoro::Task<std::optional<VpnActiveSubscription>> getActiveSubscription();
  // Creates a JWT for the current session and calls createPayment with it; a backend failure of
  // that step passes unchanged.
  QCoro::Task<VpnBillingSession> createPaymentForCurrentUser(
      std::int64_t amountToman, std::string planId,
      std::optional<std::string> renewalSubscriptionId = std::nullopt);
  QCoro::Task<VpnBillingSession> createPayment(std::int64_t amountToman, std::string appwriteJwt,
                                               std::string planId,
                                               std::optional<std::string> renewalSubscriptionId);
  // Closes the HTTP client; later payments fail with PAYMENT_REQUEST_FAILED. A payment still on
  // its way is aborted from the event loop, so its caller never resumes inside dispose() (nor
  // inside the destructor, which disposes).
  void dispose();

  // Reads a payment endpoint answer: the reply object, or VpnBillingException.
  static Json decodeResponse(int status, const QByteArray& body);
  static std::string readResponseString(const Json& object,
                                        std::initializer_list<const char*> keys);

  static constexpr std::chrono::seconds kPaymentTimeout{25};

 private:
  // Coroutines of this class use only their locals after their first co_await: the page that
  // owns the repository may drop it meanwhile.
  static QCoro::Task<std::optional<VpnActiveSubscription>> _findActiveSubscription(
      AccountService& account, DatabasesService& databases);
  static QCoro::Task<VpnBillingSession> _postPayment(std::weak_ptr<QNetworkAccessManager> http,
                                                     QUrl paymentBaseUrl, Json body);
  static QCoro::Task<std::int64_t> _fetchSubscriptionUsage(DatabasesService& databases,
                                                           std::string subscriptionId);
  static QCoro::Task<VpnBillingSession> _createPayment(
      std::weak_ptr<QNetworkAccessManager> http, QUrl paymentBaseUrl, std::int64_t amountToman,
      std::string appwriteJwt, std::string planId,
      std::optional<std::string> renewalSubscriptionId);

  AccountService& _account;
  DatabasesService& _databases;
  QUrl _paymentBaseUrl;
  std::shared_ptr<QNetworkAccessManager> _http;  // null once disposed
};

}  // namespace tesmir
