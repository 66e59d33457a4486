#include "pages/gateway_url.h"

#include "backend/backend_settings.h"
#include "backend/debug_log.h"

namespace tesmir::pages {

namespace {

std::optional<QUrl> refuse(const QUrl& url, const char* why) {
  const QString shown =
      url.isValid()
          ? url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString()
          : QStringLiteral("(malformed)");
  logEvent("VPN Billing",
           std::string("Refused payment gateway address ") + shown.toStdString() + ": " + why);
  return std::nullopt;
}

}  // namespace

std::optional<QUrl> checkedGatewayUrl(const QString& paymentUrl, const QString& gatewayHost) {
  const QUrl url(paymentUrl.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
    return refuse(url, "not an absolute address");
  }
  const QString expectedHost = gatewayHost.trimmed().toLower();
  if (expectedHost.isEmpty() || url.host() != expectedHost) {
    return refuse(url, "not on the configured gateway host");
  }
  const QString scheme = url.scheme();  // QUrl keeps schemes in lower case
  if (scheme == QLatin1String("https")) return url;
  if (scheme == QLatin1String("http") && isLoopbackHost(expectedHost)) return url;
  return refuse(url, "not HTTPS");
}

}  // namespace tesmir::pages
